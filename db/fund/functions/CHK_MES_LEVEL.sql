-- Level digit of a treatment-standard code: first character of a 7-character code, the 12th
-- plus 2 of a code of 12 or more characters, 0 otherwise (and for a character that is no digit).
SET TERM ^ ;

CREATE OR ALTER FUNCTION CHK_MES_LEVEL (P_KOD VARCHAR(20)) RETURNS SMALLINT
AS
DECLARE VARIABLE K VARCHAR(20);
DECLARE VARIABLE C CHAR(1);
BEGIN
  K = TRIM(COALESCE(P_KOD, ''));
  IF (CHAR_LENGTH(K) = 7) THEN
  BEGIN
    C = SUBSTRING(K FROM 1 FOR 1);
    IF (C BETWEEN '0' AND '9') THEN RETURN CAST(C AS SMALLINT);
  END
  ELSE IF (CHAR_LENGTH(K) >= 12) THEN
  BEGIN
    C = SUBSTRING(K FROM 12 FOR 1);
    IF (C BETWEEN '0' AND '9') THEN RETURN CAST(C AS SMALLINT) + 2;
  END
  RETURN 0;
END^

SET TERM ; ^
