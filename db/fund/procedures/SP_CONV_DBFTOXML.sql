-- Conversion of a report loaded from dBase tables into the form of a received registry package:
-- what the package loader writes and the dBase load does not, worked out from the dBase values.
--  * federal result (RSLT) and outcome (ISHOD) codes of the stay card and of every treatment
--    record, from the old outcome (SISHOD_LECE, ISHOD_LECE) and result (SRES_LECHEN, RES_LECHEN)
--    codes through RESULT_FED and ISHOD_FED, valid on the discharge date (stay) or the record's
--    last day;
--  * the federal care profile (PR_FED) of every treatment record from its ОМС profile through
--    FED_TO_TFOMS, and of the stay card from its last main treatment record;
--  * the further diagnoses of the stay card as DIAGS rows of the stay (13 accompanying diseases,
--    12 complications, numbered in the order of the columns).
-- Values already present are kept, so running it again changes nothing; only rows with one of
-- the codes still blank are updated (the dBase load writes the codes it can tell for certain).
SET TERM ^ ;

CREATE OR ALTER PROCEDURE SP_CONV_DBFTOXML (REPN INTEGER)
AS
DECLARE VARIABLE V_ID INTEGER;
DECLARE VARIABLE V_A1 VARCHAR(10);
DECLARE VARIABLE V_A2 VARCHAR(10);
DECLARE VARIABLE V_A3 VARCHAR(10);
DECLARE VARIABLE V_C1 VARCHAR(10);
DECLARE VARIABLE V_C2 VARCHAR(10);
DECLARE VARIABLE V_C3 VARCHAR(10);
DECLARE VARIABLE V_NUM INTEGER;
BEGIN
  UPDATE MTL m SET
    m.RSLT = COALESCE(m.RSLT,
      (SELECT FIRST 1 r.IDRMP FROM RESULT_FED r
        WHERE r.OLD_RESULT = m.ISHOD_LECE
          AND (r.DATEBEG IS NULL OR r.DATEBEG <= m.FINISH) AND (r.DATEEND IS NULL OR r.DATEEND >= m.FINISH)
        ORDER BY r.IDRMP)),
    m.ISHOD = COALESCE(m.ISHOD,
      (SELECT FIRST 1 i.IDIZ FROM ISHOD_FED i
        WHERE i.OLD_ID = m.RES_LECHEN
          AND (i.DATEBEG IS NULL OR i.DATEBEG <= m.FINISH) AND (i.DATEEND IS NULL OR i.DATEEND >= m.FINISH)
        ORDER BY i.IDIZ)),
    m.PR_FED = COALESCE(m.PR_FED,
      (SELECT FIRST 1 f.KOD_NEW FROM FED_TO_TFOMS f WHERE f.KOD_OLD = m.PR_OMS ORDER BY f.KOD_NEW))
  WHERE m.REPN = :REPN AND (m.RSLT IS NULL OR m.ISHOD IS NULL OR m.PR_FED IS NULL);

  UPDATE STACION s SET
    s.RSLT = COALESCE(s.RSLT,
      (SELECT FIRST 1 r.IDRMP FROM RESULT_FED r
        WHERE r.OLD_RESULT = s.SISHOD_LECE
          AND (r.DATEBEG IS NULL OR r.DATEBEG <= s.OUT_STAC) AND (r.DATEEND IS NULL OR r.DATEEND >= s.OUT_STAC)
        ORDER BY r.IDRMP)),
    s.ISHOD = COALESCE(s.ISHOD,
      (SELECT FIRST 1 i.IDIZ FROM ISHOD_FED i
        WHERE i.OLD_ID = s.SRES_LECHEN
          AND (i.DATEBEG IS NULL OR i.DATEBEG <= s.OUT_STAC) AND (i.DATEEND IS NULL OR i.DATEEND >= s.OUT_STAC)
        ORDER BY i.IDIZ)),
    s.PR_FED = COALESCE(s.PR_FED,
      (SELECT FIRST 1 m.PR_FED FROM MTL m WHERE m.ID_ILL = s.ID_ILL AND m.VIDMTL = 0 ORDER BY m.NOM_MTL DESC))
  WHERE s.REPN = :REPN AND (s.RSLT IS NULL OR s.ISHOD IS NULL OR s.PR_FED IS NULL);

  FOR SELECT s.ID_ILL, TRIM(s.ACCOMP1), TRIM(s.ACCOMP2), TRIM(s.ACCOMP3),
             TRIM(s.COMP1), TRIM(s.COMP2), TRIM(s.COMP3)
        FROM STACION s
       WHERE s.REPN = :REPN
         AND NOT EXISTS (SELECT 1 FROM DIAGS d WHERE d.MTL_ID = s.ID_ILL AND d.STATUS IN (12, 13))
        INTO :V_ID, :V_A1, :V_A2, :V_A3, :V_C1, :V_C2, :V_C3
  DO
  BEGIN
    V_NUM = 0;
    IF (COALESCE(V_A1, '') <> '') THEN BEGIN V_NUM = V_NUM + 1; INSERT INTO DIAGS (MTL_ID, STATUS, DIAG, NUM) VALUES (:V_ID, 13, :V_A1, :V_NUM); END
    IF (COALESCE(V_A2, '') <> '') THEN BEGIN V_NUM = V_NUM + 1; INSERT INTO DIAGS (MTL_ID, STATUS, DIAG, NUM) VALUES (:V_ID, 13, :V_A2, :V_NUM); END
    IF (COALESCE(V_A3, '') <> '') THEN BEGIN V_NUM = V_NUM + 1; INSERT INTO DIAGS (MTL_ID, STATUS, DIAG, NUM) VALUES (:V_ID, 13, :V_A3, :V_NUM); END
    V_NUM = 0;
    IF (COALESCE(V_C1, '') <> '') THEN BEGIN V_NUM = V_NUM + 1; INSERT INTO DIAGS (MTL_ID, STATUS, DIAG, NUM) VALUES (:V_ID, 12, :V_C1, :V_NUM); END
    IF (COALESCE(V_C2, '') <> '') THEN BEGIN V_NUM = V_NUM + 1; INSERT INTO DIAGS (MTL_ID, STATUS, DIAG, NUM) VALUES (:V_ID, 12, :V_C2, :V_NUM); END
    IF (COALESCE(V_C3, '') <> '') THEN BEGIN V_NUM = V_NUM + 1; INSERT INTO DIAGS (MTL_ID, STATUS, DIAG, NUM) VALUES (:V_ID, 12, :V_C3, :V_NUM); END
  END
END^

SET TERM ; ^
