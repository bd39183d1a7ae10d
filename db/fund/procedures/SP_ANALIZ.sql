-- One row per stay of up to four reports (0 = no report): the patient, the fund's computed
-- cost of the stay and its number of treatment records of the report's payment kind. A case
-- history is one patient of the institution's register, so the row serves both readers.
SET TERM ^ ;

CREATE OR ALTER PROCEDURE SP_ANALIZ (REPN1 INTEGER, REPN2 INTEGER, REPN3 INTEGER, REPN4 INTEGER)
RETURNS (FAMILY CHAR(40), NAME CHAR(40), FATHER CHAR(40), DR DATE, MTLCOSTMTL DOUBLE PRECISION,
         KOL INTEGER, NOMIB VARCHAR(50), ID_ILL INTEGER)
AS
BEGIN
  FOR SELECT s.family, s.name, s.father, s.dr, COALESCE(s.mtlcostmtl, 0),
             (SELECT COUNT(*) FROM mtl m WHERE m.id_ill = s.id_ill AND m.oplat = r.oplat),
             s.nomib, s.id_ill
        FROM stacion s JOIN reports r ON r.repn = s.repn
       WHERE s.repn IN (:REPN1, :REPN2, :REPN3, :REPN4)
       ORDER BY s.family, s.name, s.father, s.dr, s.id_ill
        INTO :FAMILY, :NAME, :FATHER, :DR, :MTLCOSTMTL, :KOL, :NOMIB, :ID_ILL
  DO
    SUSPEND;
END^

SET TERM ; ^
