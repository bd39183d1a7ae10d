-- Care profiles and the institutions' licences for them.

CREATE TABLE PROFIL (
  TIP_PROF INTEGER NOT NULL PRIMARY KEY,
  NAME     VARCHAR(100)
);

-- MZ: 1 ОМС, 2 budget, 3 both. VOZRAST: age group of the licence (0 or null any age,
-- 1 adults, 2 children).
CREATE TABLE PASS_LPU (
  LPU_CODE  INTEGER NOT NULL,
  TIP_STAC  INTEGER NOT NULL,
  PROF_CODE INTEGER NOT NULL,
  MZ        SMALLINT,
  DATE_BEG  DATE,
  DATE_END  DATE,
  VOZRAST   SMALLINT,
  UR_B      SMALLINT
);
CREATE INDEX PASS_LPU_LPU ON PASS_LPU (LPU_CODE, TIP_STAC, PROF_CODE);
