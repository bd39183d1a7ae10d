-- Indexes by which the checks and the pricing find their rows in reference lists of a real
-- fund's size.

-- The intensive-care standard by the text of its code (the record's KOD_MES, KOD_MES_IT).
CREATE INDEX MES_IT_KOD_TEXT ON MES_IT COMPUTED BY (CAST(KOD AS VARCHAR(20) CHARACTER SET WIN1251));
