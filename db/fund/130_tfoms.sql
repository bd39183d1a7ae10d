-- Requisites of the fund and of the payers its documents address, by ID: 1 the fund itself,
-- 2 and 3 the insurers 2779 and 2778, 4 the budget payer, 5 the insurer 2989.

CREATE TABLE TFOMS (
  ID      INTEGER NOT NULL PRIMARY KEY,
  FNAME   VARCHAR(255),
  INDX    VARCHAR(6),
  ADDRESS VARCHAR(150),
  PHONE   VARCHAR(50),
  INN     VARCHAR(12),
  KPP     VARCHAR(9),
  BANK    VARCHAR(100),
  P_C     VARCHAR(150),
  BIKBANK VARCHAR(9)
);
