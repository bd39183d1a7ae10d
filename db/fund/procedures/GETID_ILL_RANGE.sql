-- The first of n new stay ids (treatment-record ids) in one call: the ids that n calls of
-- GETID_ILL (GETMTL_ID) would give, one after the other.
SET TERM ^ ;

CREATE OR ALTER PROCEDURE GETID_ILL_RANGE (N INTEGER) RETURNS (FIRST_ID INTEGER)
AS
BEGIN
  FIRST_ID = GEN_ID(GEN_ID_ILL, :N) - :N + 1;
  SUSPEND;
END^

SET TERM ; ^
