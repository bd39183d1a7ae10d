-- The reports a run has taken, under its mark: each written in the run's transaction with the
-- report's number, so that whatever of a killed run was committed is found through its mark.
CREATE TABLE RUN_MARK_REPORTS (
  MARK_ID INTEGER NOT NULL,
  REPN    INTEGER NOT NULL
);
CREATE INDEX RUN_MARK_REPORTS_MARK ON RUN_MARK_REPORTS (MARK_ID);
