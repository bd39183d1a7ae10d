-- CHK_DIAG upper-cases a code of ASCII characters without the character set's own UPPER.
SET TERM ^ ;

CREATE OR ALTER PROCEDURE CHK_DIAG (P_DIAG VARCHAR(10), P_POL INTEGER, P_AGE INTEGER)
RETURNS (E1 CHAR(1), E2 CHAR(1), E3 CHAR(1), E4 CHAR(1), GRP_ERR SMALLINT)
AS
DECLARE VARIABLE D VARCHAR(10);
DECLARE VARIABLE V_POL SMALLINT;
DECLARE VARIABLE V_MIN SMALLINT;
DECLARE VARIABLE V_MAX SMALLINT;
DECLARE VARIABLE V_OMS SMALLINT;
BEGIN
  E1 = '0'; E2 = '0'; E3 = '0'; E4 = '0'; GRP_ERR = 0;
  D = TRIM(REPLACE(REPLACE(COALESCE(P_DIAG, ''), '*', ''), '+', ''));
  -- A code of ASCII characters, as the directory's are, is upper-cased as plain ASCII: the
  -- character set's own UPPER has the engine look for the Unicode library at its first use in a
  -- process, which takes some hundred failed library loads.
  IF (OCTET_LENGTH(CAST(D AS VARCHAR(10) CHARACTER SET UTF8)) = CHAR_LENGTH(D)) THEN
    D = UPPER(CAST(D AS VARCHAR(10) CHARACTER SET NONE));
  ELSE
    D = UPPER(D);
  IF (D = '') THEN EXIT;
  SELECT K.POL, K.AGE_MIN, K.AGE_MAX, K.OMS FROM MKB10 K WHERE K.CODE = :D
    INTO V_POL, V_MIN, V_MAX, V_OMS;
  IF (ROW_COUNT = 0) THEN
    E1 = '1';
  ELSE
  BEGIN
    IF (V_OMS = 0) THEN E2 = '1';
    IF (V_POL IN (1, 2) AND P_POL IN (1, 2) AND V_POL <> P_POL) THEN E3 = '1';
    IF (P_AGE IS NOT NULL AND ((V_MIN IS NOT NULL AND P_AGE < V_MIN) OR (V_MAX IS NOT NULL AND P_AGE > V_MAX))) THEN
      E4 = '1';
  END
  IF (POSITION('.' IN D) = 0 AND EXISTS (SELECT 1 FROM MKB10 K WHERE K.CODE STARTING WITH :D || '.')) THEN
    GRP_ERR = 1;
END^

SET TERM ; ^
