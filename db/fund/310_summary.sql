-- Planned cost of the month, roubles, beside the planned bed-days KY_M, GY_M and RY_M.
ALTER TABLE PLAN2MONTH ADD COST_M DOUBLE PRECISION;
