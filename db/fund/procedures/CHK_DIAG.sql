-- A diagnosis against the ICD-10 directory, for a patient of the given sex and age in years:
-- E1 no such code, E2 not paid by ОМС, E3 does not fit the sex, E4 does not fit the age
-- (E2 to E4 only for a known code); GRP_ERR as CHK_DIAG_CODE gives it. An empty diagnosis gives
-- no finding.
SET TERM ^ ;

CREATE OR ALTER PROCEDURE CHK_DIAG (P_DIAG VARCHAR(10), P_POL INTEGER, P_AGE INTEGER)
RETURNS (E1 CHAR(1), E2 CHAR(1), E3 CHAR(1), E4 CHAR(1), GRP_ERR SMALLINT)
AS
DECLARE VARIABLE V_F SMALLINT;
DECLARE VARIABLE V_OMS SMALLINT;
DECLARE VARIABLE V_POL SMALLINT;
DECLARE VARIABLE V_MIN SMALLINT;
DECLARE VARIABLE V_MAX SMALLINT;
BEGIN
  EXECUTE PROCEDURE CHK_DIAG_CODE(:P_DIAG) RETURNING_VALUES :V_F, :V_OMS, :V_POL, :V_MIN, :V_MAX, :GRP_ERR;
  E1 = IIF(V_F = 0, '1', '0');
  E2 = IIF(V_F = 1 AND V_OMS = 0, '1', '0');
  E3 = IIF(V_F = 1 AND V_POL IN (1, 2) AND P_POL IN (1, 2) AND V_POL <> P_POL, '1', '0');
  E4 = IIF(V_F = 1 AND P_AGE IS NOT NULL AND ((V_MIN IS NOT NULL AND P_AGE < V_MIN) OR (V_MAX IS NOT NULL AND P_AGE > V_MAX)),
           '1', '0');
END^

SET TERM ; ^
