-- Overlapping therapeutic leaves of one treatment record: one row with ERR 1 for every pair of
-- its leaves whose periods overlap (a leave ending on the day the next begins does not).
SET TERM ^ ;

CREATE OR ALTER PROCEDURE CROSS_OTPUSK (P_ID_ILL INTEGER, P_NUM_MTL INTEGER)
RETURNS (ERR INTEGER)
AS
BEGIN
  FOR SELECT 1 FROM otpusk a JOIN otpusk b ON b.id_ill = a.id_ill AND b.nom_mtl = a.nom_mtl AND b.id > a.id
       WHERE a.id_ill = :P_ID_ILL AND a.nom_mtl = :P_NUM_MTL
         AND a.nach < b.kon AND b.nach < a.kon
        INTO :ERR
  DO
    SUSPEND;
END^

SET TERM ; ^
