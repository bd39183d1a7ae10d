-- Called by the run for each report of a run; the run's sums of the report rows are written by
-- the run itself, so the procedure leaves everything as it is.
SET TERM ^ ;

CREATE OR ALTER PROCEDURE UP_REPORTS (REPN INTEGER)
AS
BEGIN
  EXIT;
END^

SET TERM ; ^
