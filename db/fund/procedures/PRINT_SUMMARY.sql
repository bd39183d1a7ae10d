-- The plan execution of the month of a run: the plan (МЗ) of the institutions, payment kinds,
-- hospital types and months of the given reports (bed-days KY_M + GY_M + RY_M and cost COST_M of
-- PLAN2MONTH), and what the local (REPN_M*) and out-of-region (REPN_I*) reports present at the
-- base tariff: bed-days KDOMS and the cost less the one-channel and modernisation parts, of the
-- records of each report's payment kind. Percentages and costs of a bed-day are 0 where their
-- divisor is 0. Report numbers 0 stand for no report.
SET TERM ^ ;

CREATE OR ALTER PROCEDURE PRINT_SUMMARY (
  REPN_M1 INTEGER, REPN_M2 INTEGER, REPN_M3 INTEGER, REPN_M4 INTEGER,
  REPN_I1 INTEGER, REPN_I2 INTEGER, REPN_I3 INTEGER, REPN_I4 INTEGER)
RETURNS (
  KD_MZ DOUBLE PRECISION, KD_PR BIGINT, KD_PR_M BIGINT, KD_PR_I BIGINT, KD_PRC DOUBLE PRECISION,
  COST_MZ DOUBLE PRECISION, COST_PR_M DOUBLE PRECISION, COST_PR_I DOUBLE PRECISION, COST_PR_PRC DOUBLE PRECISION,
  COST_KD_MZ DOUBLE PRECISION, COST_KD_PR DOUBLE PRECISION, COST_KD_PR_M DOUBLE PRECISION,
  COST_KD_PR_I DOUBLE PRECISION, COST_KD_PRC DOUBLE PRECISION)
AS
DECLARE VARIABLE COST_PR DOUBLE PRECISION;
BEGIN
  SELECT COALESCE(SUM(COALESCE(p2.ky_m, 0) + COALESCE(p2.gy_m, 0) + COALESCE(p2.ry_m, 0)), 0),
         COALESCE(SUM(COALESCE(p2.cost_m, 0)), 0)
    FROM planindex p JOIN plan2month p2 ON p2.plan_idx = p.id
   WHERE EXISTS (SELECT 1 FROM reports r
                  WHERE r.repn IN (:REPN_M1, :REPN_M2, :REPN_M3, :REPN_M4, :REPN_I1, :REPN_I2, :REPN_I3, :REPN_I4)
                    AND r.repn <> 0 AND r.lpu = p.lpu AND r.oplat = p.oplat AND r.tip_stac = p.ts
                    AND p2.n_month = EXTRACT(MONTH FROM r.date_beg))
    INTO :KD_MZ, :COST_MZ;

  SELECT COALESCE(SUM(m.kdoms), 0),
         COALESCE(SUM(m.ocncost - COALESCE(m.onech_cost, 0) - COALESCE(m.mod_ffoms_cost, 0)
                      - COALESCE(m.mod_tfoms_cost, 0) - COALESCE(m.mod_train_cost, 0)), 0)
    FROM mtl m JOIN reports r ON r.repn = m.repn
   WHERE m.repn IN (:REPN_M1, :REPN_M2, :REPN_M3, :REPN_M4) AND m.repn <> 0 AND m.oplat = r.oplat
    INTO :KD_PR_M, :COST_PR_M;

  SELECT COALESCE(SUM(m.kdoms), 0),
         COALESCE(SUM(m.ocncost - COALESCE(m.onech_cost, 0) - COALESCE(m.mod_ffoms_cost, 0)
                      - COALESCE(m.mod_tfoms_cost, 0) - COALESCE(m.mod_train_cost, 0)), 0)
    FROM mtl m JOIN reports r ON r.repn = m.repn
   WHERE m.repn IN (:REPN_I1, :REPN_I2, :REPN_I3, :REPN_I4) AND m.repn <> 0 AND m.oplat = r.oplat
    INTO :KD_PR_I, :COST_PR_I;

  KD_PR = KD_PR_M + KD_PR_I;
  COST_PR = COST_PR_M + COST_PR_I;
  KD_PRC = IIF(KD_MZ <> 0, KD_PR * 100e0 / KD_MZ, 0);
  COST_PR_PRC = IIF(COST_MZ <> 0, COST_PR * 100 / COST_MZ, 0);
  COST_KD_MZ = IIF(KD_MZ <> 0, COST_MZ / KD_MZ, 0);
  COST_KD_PR = IIF(KD_PR <> 0, COST_PR / KD_PR, 0);
  COST_KD_PR_M = IIF(KD_PR_M <> 0, COST_PR_M / KD_PR_M, 0);
  COST_KD_PR_I = IIF(KD_PR_I <> 0, COST_PR_I / KD_PR_I, 0);
  COST_KD_PRC = IIF(COST_KD_MZ <> 0, COST_KD_PR * 100 / COST_KD_MZ, 0);
  SUSPEND;
END^

SET TERM ; ^
