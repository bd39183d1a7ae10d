-- The services of one treatment record: ERR 1 for a service code that is not in the service
-- directory (USL_COST), 2 for a service without its quantity, 0 for a correct one. Rows with
-- an error come first (in the order of the services), so the first row tells whether the
-- record has one.
SET TERM ^ ;

CREATE OR ALTER PROCEDURE CHECK_MTLUSL (P_ID_ILL INTEGER, P_NOM_MTL INTEGER)
RETURNS (ERR INTEGER, USLUG VARCHAR(20))
AS
DECLARE VARIABLE V_PASS INTEGER;
DECLARE VARIABLE V_KOLVO INTEGER;
BEGIN
  V_PASS = 1;
  WHILE (V_PASS <= 2) DO
  BEGIN
    FOR SELECT u.uslug, u.kolvo FROM mtlusl u
         WHERE u.id_ill = :P_ID_ILL AND u.nom_mtl = :P_NOM_MTL
         ORDER BY u.id
          INTO :USLUG, :V_KOLVO
    DO
    BEGIN
      USLUG = TRIM(COALESCE(USLUG, ''));
      IF (USLUG = '' OR NOT EXISTS (SELECT 1 FROM usl_cost c WHERE c.uslug = :USLUG)) THEN ERR = 1;
      ELSE IF (COALESCE(V_KOLVO, 0) <= 0) THEN ERR = 2;
      ELSE ERR = 0;
      IF ((V_PASS = 1 AND ERR <> 0) OR (V_PASS = 2 AND ERR = 0)) THEN SUSPEND;
    END
    V_PASS = V_PASS + 1;
  END
END^

SET TERM ; ^
