-- What the ICD-10 directory says of a diagnosis code, whatever the patient: F 0 no such code,
-- 1 found, 2 an empty code (no finding); OMS, POL, AGE_MIN, AGE_MAX the directory's columns of a
-- found code; GRP_ERR 1 for a rubric given without the subrubric that the directory has for it
-- (A09 where A09.0 exists).
SET TERM ^ ;

CREATE OR ALTER PROCEDURE CHK_DIAG_CODE (P_DIAG VARCHAR(10))
RETURNS (F SMALLINT, OMS SMALLINT, POL SMALLINT, AGE_MIN SMALLINT, AGE_MAX SMALLINT, GRP_ERR SMALLINT)
AS
DECLARE VARIABLE D VARCHAR(10);
BEGIN
  F = 2; GRP_ERR = 0;
  D = TRIM(REPLACE(REPLACE(COALESCE(P_DIAG, ''), '*', ''), '+', ''));
  -- A code of ASCII characters, as the directory's are, is upper-cased as plain ASCII: the
  -- character set's own UPPER has the engine look for the Unicode library at its first use in a
  -- process, which takes some hundred failed library loads.
  IF (OCTET_LENGTH(CAST(D AS VARCHAR(10) CHARACTER SET UTF8)) = CHAR_LENGTH(D)) THEN
    D = UPPER(CAST(D AS VARCHAR(10) CHARACTER SET NONE));
  ELSE
    D = UPPER(D);
  IF (D = '') THEN EXIT;
  F = 0;
  SELECT 1, K.OMS, K.POL, K.AGE_MIN, K.AGE_MAX FROM MKB10 K WHERE K.CODE = :D
    INTO F, OMS, POL, AGE_MIN, AGE_MAX;
  IF (POSITION('.' IN D) = 0 AND EXISTS (SELECT 1 FROM MKB10 K WHERE K.CODE STARTING WITH :D || '.')) THEN
    GRP_ERR = 1;
END^

SET TERM ; ^
