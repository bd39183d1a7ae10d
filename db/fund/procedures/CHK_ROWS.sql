-- The check columns the program reads of every treatment record of up to four reports (0 = no
-- report), one row per row of the pricing cursor, in its order: hospital type, report, stay,
-- record number. The cursor's conditions are taken from each report's row (its payment kind and
-- month), which are the run's, so the procedure returns exactly the cursor's rows; TAL_D, TAL_P,
-- P_PER and PR_OMS are the columns the checks read of the cursor's row. The flags come as the
-- one column FLAGS: every output column costs each row its copy, whether read or not.
-- Flags are "1" when the situation named holds and "0" otherwise, never null.
SET TERM ^ ;

CREATE OR ALTER PROCEDURE CHK_ROWS (REPN1 INTEGER, REPN2 INTEGER, REPN3 INTEGER, REPN4 INTEGER,
                           ID_FROM INTEGER = NULL, ID_TO INTEGER = NULL)
RETURNS (
  FAMILY VARCHAR(40), NAME VARCHAR(40), FATHER VARCHAR(40), ID_ILL INTEGER, NOMMTL INTEGER, NOMIB VARCHAR(50),
  DR DATE, DIN_STAC DATE, DOUT_STAC DATE, STARTD DATE, FINISH DATE, OPLAT INTEGER, KOL INTEGER,
  SUM_MEK NUMERIC(18,4), COST_SF NUMERIC(18,4), REPN INTEGER, LPU_MCOD INTEGER, P_TS SMALLINT, DATE_REP DATE,
  MCOD VARCHAR(10), H_SMOCOD VARCHAR(6), H_SMOOK VARCHAR(11), H_VPOLIS SMALLINT, H_FDOCS SMALLINT,
  H_DOCSER VARCHAR(20), H_DOCNUM VARCHAR(20), PR_FED SMALLINT, POL SMALLINT, PRVS INTEGER, PRVS_ERR SMALLINT,
  PROF_ERR SMALLINT, P_BED SMALLINT, DIAGGRP_ERR SMALLINT, OSH_POVTOR SMALLINT, RAION VARCHAR(60),
  COMP_NAME VARCHAR(80), SERIA VARCHAR(10), NUMBER VARCHAR(25), NOVOR VARCHAR(10), PR_FAM VARCHAR(40),
  PR_IM VARCHAR(40), PR_OT VARCHAR(40), PR_DR DATE, KOD_MES VARCHAR(20), MES_ERR VARCHAR(30),
  LEKAR_ERR VARCHAR(75), ECO_ERR VARCHAR(7), NOZOLOG VARCHAR(255), VOZ CHAR(1), UR_G CHAR(1), UR_R CHAR(1),
  UR_K CHAR(1), STAC_DIAG VARCHAR(10), MES_ACC VARCHAR(255), ACCOMP VARCHAR(255), ACC_NOZ VARCHAR(1500),
  ACC_URG VARCHAR(100), ACC_URR VARCHAR(100), ACC_URK VARCHAR(100), ACC_VOZ VARCHAR(100), OSH_PAR0 INTEGER,
  OSH_PAR1 INTEGER, OSH_PAR2 INTEGER, OSH_PAR3 INTEGER, OSH_PAR4 INTEGER, OSH_PAR5 INTEGER, OSH_PAR6 INTEGER,
  OSH_PAR7 INTEGER, SROK INTEGER, P_VOZRASTM INTEGER, H_SNILS VARCHAR(14), H_SMOOGRN VARCHAR(15),
  PR_SERIA VARCHAR(10), PR_NUMBER VARCHAR(25), PR_DSERIA VARCHAR(20), PR_DNUMBER VARCHAR(20), IDCASE INTEGER,
  FLAGS VARCHAR(62), TAL_D DATE, TAL_P DATE, P_PER INTEGER, PR_OMS INTEGER)
AS
-- the flags, handed over as FLAGS
DECLARE VARIABLE TALON_ERR CHAR(1);
DECLARE VARIABLE RANKIN_ERR CHAR(1);
DECLARE VARIABLE CNT_USL_ERR CHAR(1);
DECLARE VARIABLE OSH47 CHAR(1);
DECLARE VARIABLE OSH48 CHAR(1);
DECLARE VARIABLE PLAN_ERR CHAR(1);
DECLARE VARIABLE PLAN_ERR2 CHAR(1);
DECLARE VARIABLE OSH1 CHAR(1);
DECLARE VARIABLE OSH2 CHAR(1);
DECLARE VARIABLE OSH3 CHAR(1);
DECLARE VARIABLE OSH4 CHAR(1);
DECLARE VARIABLE OSH5 CHAR(1);
DECLARE VARIABLE OSH6 CHAR(1);
DECLARE VARIABLE OSH7 CHAR(1);
DECLARE VARIABLE OSH8 CHAR(1);
DECLARE VARIABLE OSH10 CHAR(1);
DECLARE VARIABLE OSH11 CHAR(1);
DECLARE VARIABLE OSH12 CHAR(1);
DECLARE VARIABLE OSH14 CHAR(1);
DECLARE VARIABLE OSH15 CHAR(1);
DECLARE VARIABLE OSH16 CHAR(1);
DECLARE VARIABLE OSH17 CHAR(1);
DECLARE VARIABLE OSH18 CHAR(1);
DECLARE VARIABLE OSH19 CHAR(1);
DECLARE VARIABLE OSH20 CHAR(1);
DECLARE VARIABLE OSH25 CHAR(1);
DECLARE VARIABLE OSH27 CHAR(1);
DECLARE VARIABLE OSH32 CHAR(1);
DECLARE VARIABLE OSH33 CHAR(1);
DECLARE VARIABLE OSH34 CHAR(1);
DECLARE VARIABLE OSH35 CHAR(1);
DECLARE VARIABLE OSH36 CHAR(1);
DECLARE VARIABLE OSH37 CHAR(1);
DECLARE VARIABLE OSH38 CHAR(1);
DECLARE VARIABLE OSH39 CHAR(1);
DECLARE VARIABLE OSH40 CHAR(1);
DECLARE VARIABLE OSH41 CHAR(1);
DECLARE VARIABLE OSH42 CHAR(1);
DECLARE VARIABLE OSH43 CHAR(1);
DECLARE VARIABLE OSH45 CHAR(1);
DECLARE VARIABLE OSH49 CHAR(1);
DECLARE VARIABLE OSH_VOV CHAR(1);
DECLARE VARIABLE MTRERR4 CHAR(1);
DECLARE VARIABLE MTRERR5 CHAR(1);
DECLARE VARIABLE MTRERR7 CHAR(1);
DECLARE VARIABLE MTRERR10 CHAR(1);
-- report
DECLARE VARIABLE R_TS INTEGER;
DECLARE VARIABLE R_LPU INTEGER;
DECLARE VARIABLE R_OPLAT INTEGER;
DECLARE VARIABLE R_BEG DATE;
DECLARE VARIABLE R_MCOD VARCHAR(6);
-- stay
DECLARE VARIABLE S_POL INTEGER;
DECLARE VARIABLE S_AGE INTEGER;
DECLARE VARIABLE S_MONTHS INTEGER;
DECLARE VARIABLE S_POLIS VARCHAR(10);
DECLARE VARIABLE S_POL_OBL VARCHAR(10);
DECLARE VARIABLE S_OBL INTEGER;
DECLARE VARIABLE S_DOKUMENT INTEGER;
DECLARE VARIABLE S_F_DOCS INTEGER;
DECLARE VARIABLE S_STAC_DIAGS VARCHAR(10);
DECLARE VARIABLE S_SRES INTEGER;
DECLARE VARIABLE S_SISHOD INTEGER;
DECLARE VARIABLE S_PR_NOV INTEGER;
DECLARE VARIABLE S_NOVOR INTEGER;
DECLARE VARIABLE S_VOV INTEGER;
DECLARE VARIABLE S_HASH VARCHAR(32);
DECLARE VARIABLE S_RANKIN INTEGER;
DECLARE VARIABLE S_DATE_N DATE;
DECLARE VARIABLE S_DATE_E DATE;
DECLARE VARIABLE S_SUM_MEK NUMERIC(18,4);
-- treatment record
DECLARE VARIABLE M_ID INTEGER;
DECLARE VARIABLE M_OPLAT INTEGER;
DECLARE VARIABLE M_PROFILE INTEGER;
DECLARE VARIABLE M_PR_OMS INTEGER;
DECLARE VARIABLE M_PR_FED INTEGER;
DECLARE VARIABLE M_PROFIL_BED INTEGER;
DECLARE VARIABLE M_VMP_MET INTEGER;
DECLARE VARIABLE M_KOD_MES_IT VARCHAR(20);
DECLARE VARIABLE M_KASH_MES INTEGER;
DECLARE VARIABLE M_STAN_OBSL INTEGER;
DECLARE VARIABLE M_STAN_LECEN INTEGER;
DECLARE VARIABLE M_RES INTEGER;
DECLARE VARIABLE M_ISHOD INTEGER;
DECLARE VARIABLE M_KURACIA INTEGER;
DECLARE VARIABLE M_EXTREN INTEGER;
DECLARE VARIABLE M_INTENSIV INTEGER;
DECLARE VARIABLE M_INTERRUPT INTEGER;
DECLARE VARIABLE M_APPEND INTEGER;
DECLARE VARIABLE M_APP_KD INTEGER;
DECLARE VARIABLE M_VR_SPEC VARCHAR(20);
DECLARE VARIABLE M_ACC1 VARCHAR(10);
DECLARE VARIABLE M_ACC2 VARCHAR(10);
DECLARE VARIABLE M_ACC3 VARCHAR(10);
DECLARE VARIABLE M_MES1 VARCHAR(20);
DECLARE VARIABLE M_MES2 VARCHAR(20);
DECLARE VARIABLE M_MES3 VARCHAR(20);
-- joined rows
DECLARE VARIABLE LK_AGE_KIND SMALLINT;
DECLARE VARIABLE LK_LONG_TERM SMALLINT;
DECLARE VARIABLE MES_TS SMALLINT;
DECLARE VARIABLE P_ID INTEGER;
DECLARE VARIABLE P_OBL VARCHAR(10);
-- working values
DECLARE VARIABLE CUR_STAY INTEGER;
DECLARE VARIABLE V_FIRST_NOM INTEGER;
DECLARE VARIABLE V_LAST_NOM INTEGER;
DECLARE VARIABLE V_UROV VARCHAR(1);
DECLARE VARIABLE V_TOWN SMALLINT;  -- 1: V_UROV is town or district level
DECLARE VARIABLE V_AGE_GROUP SMALLINT;
DECLARE VARIABLE V_CNT INTEGER;
DECLARE VARIABLE V_STAY_END SMALLINT;
DECLARE VARIABLE V_LEK_DATES SMALLINT;
DECLARE VARIABLE V_LEK_DOSE SMALLINT;
DECLARE VARIABLE V_CNT2 INTEGER;
DECLARE VARIABLE V_MIN INTEGER;
DECLARE VARIABLE V_MAX INTEGER;
DECLARE VARIABLE V_INT INTEGER;
DECLARE VARIABLE V_DATE DATE;
DECLARE VARIABLE V_DATE2 DATE;
DECLARE VARIABLE V_TXT VARCHAR(20);
DECLARE VARIABLE V_ACC VARCHAR(10);
DECLARE VARIABLE V_KEY VARCHAR(14);  -- "_i=" of the accompanying disease listed
-- parts of FLAGS worked out where their flags are: the stay's OSH17 to OSH27, the diagnoses'
-- OSH21_* (the main diagnosis) and OSH22_* to OSH24_* (the accompanying ones)
DECLARE VARIABLE F_STAY VARCHAR(6);
DECLARE VARIABLE F_DIAG VARCHAR(4);
DECLARE VARIABLE F_ACC1 VARCHAR(4);
DECLARE VARIABLE F_ACC2 VARCHAR(4);
DECLARE VARIABLE F_ACC3 VARCHAR(4);
-- numbering of the stay's records: how many carry a number, the numbers 1 to 40 as bits; of the
-- main records their count and bits; the highest stage of the stay's services
DECLARE VARIABLE V_NUMBERED INTEGER;
DECLARE VARIABLE V_BITS BIGINT;
DECLARE VARIABLE V_MAIN_CNT INTEGER;
DECLARE VARIABLE V_MAIN_BITS BIGINT;
DECLARE VARIABLE V_MAIN_PLAIN SMALLINT;  -- 1: the main records are numbered 1, 2, ... once each
DECLARE VARIABLE V_STAY_STAGE INTEGER;
-- the number and last day of the row before in the same stay (null at a stay's first row)
DECLARE VARIABLE P_NOM INTEGER;
DECLARE VARIABLE P_FIN DATE;
-- the insurer codes that COMP_NAME, OSH41, H_SMO* and OSH20 were looked up for
DECLARE VARIABLE K_POLIS VARCHAR(10);
DECLARE VARIABLE K_POL_OBL VARCHAR(10);
DECLARE VARIABLE K_UROV_LPU INTEGER;  -- the institution V_UROV was read for
DECLARE VARIABLE K_MCOD VARCHAR(10);  -- the attachment code C_MCOD (OSH45) was worked out for
DECLARE VARIABLE C_MCOD CHAR(1);
DECLARE VARIABLE V_STAY_LEK SMALLINT;  -- 1: a record of the stay has medicines
-- the key and days of the last licence found (K_LIC_FOUND 1), which serves the rows of the same
-- key on the days it covers
DECLARE VARIABLE K_LIC_FOUND SMALLINT;
DECLARE VARIABLE K_LIC_LPU INTEGER;
DECLARE VARIABLE K_LIC_TS INTEGER;
DECLARE VARIABLE K_LIC_PROF INTEGER;
DECLARE VARIABLE K_LIC_OPLAT INTEGER;
DECLARE VARIABLE K_LIC_AGE SMALLINT;
DECLARE VARIABLE K_LIC_BEG DATE;
DECLARE VARIABLE K_LIC_END DATE;
-- codes of the last rows and what CHK_FIELD_CODE said of them (a code is looked up again only
-- when it differs from the one before; null: not looked up yet)
DECLARE VARIABLE K_DOKUMENT INTEGER;
DECLARE VARIABLE C_DOKUMENT CHAR(1);
DECLARE VARIABLE K_STAN_OBSL INTEGER;
DECLARE VARIABLE C_STAN_OBSL CHAR(1);
DECLARE VARIABLE K_STAN_LECEN INTEGER;
DECLARE VARIABLE C_STAN_LECEN CHAR(1);
DECLARE VARIABLE K_KASH_MES INTEGER;
DECLARE VARIABLE C_KASH_MES CHAR(1);
DECLARE VARIABLE K_KURACIA INTEGER;
DECLARE VARIABLE C_KURACIA CHAR(1);
DECLARE VARIABLE K_EXTREN INTEGER;
DECLARE VARIABLE C_EXTREN CHAR(1);
DECLARE VARIABLE K_INTERRUPT INTEGER;
DECLARE VARIABLE C_INTERRUPT CHAR(1);
DECLARE VARIABLE K_ISHOD INTEGER;
DECLARE VARIABLE C_ISHOD CHAR(1);
DECLARE VARIABLE L_ISHOD SMALLINT;  -- the outcome is admissible only on long-term beds
DECLARE VARIABLE V_MES VARCHAR(20);
DECLARE VARIABLE V_NOZ VARCHAR(250);
DECLARE VARIABLE V_G VARCHAR(1);
DECLARE VARIABLE V_R VARCHAR(1);
DECLARE VARIABLE V_K VARCHAR(1);
DECLARE VARIABLE V_I INTEGER;
DECLARE VARIABLE V_N INTEGER;
DECLARE VARIABLE V_PGK DOUBLE PRECISION;
DECLARE VARIABLE V_PGG DOUBLE PRECISION;
DECLARE VARIABLE V_LEVEL SMALLINT;
DECLARE VARIABLE V_STAGE INTEGER;
DECLARE VARIABLE V_DIAGGRP SMALLINT;
-- what CHK_DIAG_CODE said of the main diagnosis (D0_*) and of the first to third accompanying
-- ones (D1_* to D3_*), and the codes it was asked for (K_DIAG, K_ACC1 to K_ACC3)
DECLARE VARIABLE K_DIAG VARCHAR(10);
DECLARE VARIABLE D0_F SMALLINT;
DECLARE VARIABLE D0_OMS SMALLINT;
DECLARE VARIABLE D0_POL SMALLINT;
DECLARE VARIABLE D0_MIN SMALLINT;
DECLARE VARIABLE D0_MAX SMALLINT;
DECLARE VARIABLE D0_GRP SMALLINT;
DECLARE VARIABLE D1_F SMALLINT;
DECLARE VARIABLE D1_OMS SMALLINT;
DECLARE VARIABLE D1_POL SMALLINT;
DECLARE VARIABLE D1_MIN SMALLINT;
DECLARE VARIABLE D1_MAX SMALLINT;
DECLARE VARIABLE D2_F SMALLINT;
DECLARE VARIABLE D2_OMS SMALLINT;
DECLARE VARIABLE D2_POL SMALLINT;
DECLARE VARIABLE D2_MIN SMALLINT;
DECLARE VARIABLE D2_MAX SMALLINT;
DECLARE VARIABLE D3_F SMALLINT;
DECLARE VARIABLE D3_OMS SMALLINT;
DECLARE VARIABLE D3_POL SMALLINT;
DECLARE VARIABLE D3_MIN SMALLINT;
DECLARE VARIABLE D3_MAX SMALLINT;
DECLARE VARIABLE K_ACC1 VARCHAR(10);
DECLARE VARIABLE K_ACC2 VARCHAR(10);
DECLARE VARIABLE K_ACC3 VARCHAR(10);
-- the plan key that V_PGK, V_PGG and C_PLAN (PLAN_ERR) were read for
DECLARE VARIABLE K_PLAN_LPU INTEGER;
DECLARE VARIABLE K_PLAN_OPLAT INTEGER;
DECLARE VARIABLE K_PLAN_TS INTEGER;
DECLARE VARIABLE K_PLAN_PROF INTEGER;
DECLARE VARIABLE K_PLAN_MONTH SMALLINT;
DECLARE VARIABLE C_PLAN CHAR(1);
-- the speciality, bed and care profiles and treatment result that PRVS_ERR, PROF_ERR and OSH5
-- were worked out for
DECLARE VARIABLE K_PRVS INTEGER;
DECLARE VARIABLE K_PRVS_DONE SMALLINT;
DECLARE VARIABLE K_PROF_BED INTEGER;
DECLARE VARIABLE K_PROF_OMS INTEGER;
DECLARE VARIABLE K_PROF_FED INTEGER;
DECLARE VARIABLE K_PROF_DONE SMALLINT;
DECLARE VARIABLE K_RES INTEGER;
DECLARE VARIABLE C_RES CHAR(1);
-- the row keys of a joined row
DECLARE VARIABLE K_STAY_ROW CHAR(8) CHARACTER SET OCTETS;
DECLARE VARIABLE K_MTL_ROW CHAR(8) CHARACTER SET OCTETS;
DECLARE VARIABLE K_PARENT_ROW CHAR(8) CHARACTER SET OCTETS;
DECLARE VARIABLE K_MES_ROW CHAR(8) CHARACTER SET OCTETS;
-- the rows of the representative and of the standard whose columns (and checks) the output
-- columns hold (K_PARENT_DONE, K_MES_DONE 1 once one was read)
DECLARE VARIABLE K_PARENT_READ CHAR(8) CHARACTER SET OCTETS;
DECLARE VARIABLE K_PARENT_DONE SMALLINT;
DECLARE VARIABLE K_MES_READ CHAR(8) CHARACTER SET OCTETS;
DECLARE VARIABLE K_MES_DONE SMALLINT;
-- "1", "0", the blank of FLAGS and the empty text in the database's character set: a literal
-- has the character set of the connection that created the procedure (UTF8 for the program's),
-- and each one assigned to or compared with a value of the database's character set is
-- converted, some seventy times a row
DECLARE VARIABLE ONE CHAR(1) = '1';
DECLARE VARIABLE ZERO CHAR(1) = '0';
DECLARE VARIABLE BLANK CHAR(1) = ' ';
DECLARE VARIABLE EMPTY VARCHAR(1) = '';
DECLARE VARIABLE NO_DIAG_FLAGS VARCHAR(4) = '0000';  -- OSH21_* to OSH24_* of an empty place
BEGIN
  CUR_STAY = NULL;
  -- report by report, each read once: its stays and records in order of stay and record number
  FOR SELECT r.tip_stac, r.repn, r.lpu, r.oplat, CAST(r.date_beg AS DATE), CAST(r.date_end AS DATE), lm.mcod
        FROM reports r
        JOIN lpu_mcod lm ON lm.lpu_id = r.lpu
       WHERE r.repn IN (:REPN1, :REPN2, :REPN3, :REPN4)
       ORDER BY r.tip_stac, r.repn
        INTO :R_TS, :REPN, :R_LPU, :R_OPLAT, :R_BEG, :DATE_REP, :R_MCOD
  DO
  -- The joined rows are sorted on their keys and the row keys of their tables only: sorting the
  -- whole joined rows cost a quarter of the procedure. The columns are read by row key after the
  -- sort, those of a stay once for its first row.
  FOR SELECT s.id_ill, m.nom_mtl, s.rdb$db_key, m.rdb$db_key, pr.rdb$db_key, mes.rdb$db_key,
             lk.age_kind, lk.long_term
        FROM stacion s
        LEFT JOIN parents pr ON pr.id_ill = s.id_ill
        LEFT JOIN mtl m ON s.id_ill = m.id_ill
        LEFT JOIN lst_koiki lk ON lk.tip = m.profile
        LEFT JOIN mes ON mes.kod = m.kod_mes AND mes.datefrom <= s.out_stac
                     AND (mes.dateto >= s.out_stac OR mes.dateto IS NULL)
        -- the intensive-care standard of a code of up to five digits; its number leads the join so
        -- that the standard is found by its index
        LEFT JOIN mes_it mi ON mi.kod = IIF(CHAR_LENGTH(TRIM(TRAILING FROM m.kod_mes)) < 7
                                            AND TRIM(TRAILING FROM m.kod_mes) SIMILAR TO '#-?[0-9]{1,5}' ESCAPE '#',
                                            CAST(TRIM(TRAILING FROM m.kod_mes) AS INTEGER), NULL)
                           AND CAST(mi.kod AS VARCHAR(5)) = COALESCE(m.kod_mes, '')
       WHERE s.repn = :REPN AND m.oplat = :R_OPLAT AND m.vidmtl = 0
         -- a part of the stays only: ids from ID_FROM up to ID_TO, each end open when NULL
         AND (:ID_FROM IS NULL OR s.id_ill >= :ID_FROM) AND (:ID_TO IS NULL OR s.id_ill < :ID_TO)
         AND ( ( (:R_OPLAT = 1 OR :R_OPLAT = 7)
                 AND ( ( TRIM(m.kod_mes) <> ''
                         AND ( ( mes.datefrom <= :R_BEG
                                 AND (mes.dateto >= :DATE_REP OR mes.dateto IS NULL)
                                 AND CHAR_LENGTH(TRIM(m.kod_mes)) >= 7 )
                            OR ( mi.datefrom <= :R_BEG
                                 AND (mi.dateto >= :DATE_REP OR mi.dateto IS NULL)
                                 AND CHAR_LENGTH(TRIM(m.kod_mes)) < 7 ) ) )
                    OR TRIM(m.kod_mes) = '' ) )
            OR (:R_OPLAT = 6 AND TRIM(m.kod_mes) <> '') )
       ORDER BY s.id_ill, m.nom_mtl
        INTO :ID_ILL, :NOMMTL, :K_STAY_ROW, :K_MTL_ROW, :K_PARENT_ROW, :K_MES_ROW,
             :LK_AGE_KIND, :LK_LONG_TERM
  DO
  BEGIN
    /* ---------- the stay: its columns and facts, read and worked out once for its first row ---------- */
    IF (CUR_STAY IS DISTINCT FROM ID_ILL) THEN
    BEGIN
      CUR_STAY = ID_ILL;
      SELECT s.family, s.name, s.father, s.dr, s.pol, s.vozrast, s.vozrastm, s.nomib,
             s.in_stac, s.out_stac, s.raion, s.seria, s.number, s.polis, s.pol_obl, s.obl, s.mcod,
             s.vpolis, s.f_docs, s.dokument, s.d_seria, s.d_nomber, s.stac_diags, s.sres_lechen, s.sishod_lece,
             s.pr_nov, s.novor, s.vov, s.hash, s.tal_d, s.tal_p, s.p_per, s.rankin, s.date_n, s.date_e, s.sum_mek,
             s.snils, s.idcase
        FROM stacion s WHERE s.rdb$db_key = :K_STAY_ROW
        INTO :FAMILY, :NAME, :FATHER, :DR, :S_POL, :S_AGE, :S_MONTHS, :NOMIB,
             :DIN_STAC, :DOUT_STAC, :RAION, :SERIA, :NUMBER, :S_POLIS, :S_POL_OBL, :S_OBL, :MCOD,
             :H_VPOLIS, :S_F_DOCS, :S_DOKUMENT, :H_DOCSER, :H_DOCNUM, :S_STAC_DIAGS, :S_SRES, :S_SISHOD,
             :S_PR_NOV, :S_NOVOR, :S_VOV, :S_HASH, :TAL_D, :TAL_P, :P_PER, :S_RANKIN, :S_DATE_N, :S_DATE_E, :S_SUM_MEK,
             :H_SNILS, :IDCASE;
      P_TS = R_TS;
      LPU_MCOD = CAST(TRIM(R_MCOD) AS INTEGER);
      POL = S_POL;
      MCOD = COALESCE(MCOD, EMPTY);
      RAION = COALESCE(RAION, EMPTY);
      SERIA = COALESCE(SERIA, EMPTY);
      NUMBER = COALESCE(NUMBER, EMPTY);
      H_DOCSER = COALESCE(H_DOCSER, EMPTY);
      H_DOCNUM = COALESCE(H_DOCNUM, EMPTY);
      H_FDOCS = COALESCE(S_F_DOCS, 0);
      H_SNILS = COALESCE(H_SNILS, EMPTY);
      S_POLIS = TRIM(COALESCE(S_POLIS, EMPTY));
      S_POL_OBL = TRIM(COALESCE(S_POL_OBL, EMPTY));
      SUM_MEK = COALESCE(S_SUM_MEK, -1);  -- -1: the stay has not been through МЭК
      NOVOR = CAST(COALESCE(S_NOVOR, 0) AS VARCHAR(10));
      -- age at admission in whole years and months (the loaders store both; worked out when missing)
      IF (S_AGE IS NULL AND DR IS NOT NULL AND DIN_STAC IS NOT NULL) THEN
        S_AGE = EXTRACT(YEAR FROM DIN_STAC) - EXTRACT(YEAR FROM DR)
              - IIF(EXTRACT(MONTH FROM DIN_STAC) * 100 + EXTRACT(DAY FROM DIN_STAC)
                    < EXTRACT(MONTH FROM DR) * 100 + EXTRACT(DAY FROM DR), 1, 0);
      IF (S_MONTHS IS NULL AND DR IS NOT NULL AND DIN_STAC IS NOT NULL) THEN
        S_MONTHS = TRUNC(ABS(DATEDIFF(DAY FROM DR TO DIN_STAC)) / 30.4375);
      P_VOZRASTM = S_MONTHS;
      -- age group: 1 adult (18 and over at admission), 2 child; the character a МЭС code carries
      V_AGE_GROUP = IIF(COALESCE(S_AGE, 18) >= 18, 1, 2);
      VOZ = CAST(V_AGE_GROUP AS CHAR(1));

      -- the stay's records in one pass: all of them (their numbering), those of the report's
      -- payment kind and their amount as presented, the first and last number of the main
      -- records and whether one of these ends on the discharge date
      -- (a number from 1 to 40 is a bit, so that repeats show without a sort per stay)
      SELECT COUNT(*), COUNT(m2.nom_mtl), MIN(m2.nom_mtl), MAX(m2.nom_mtl),
             SUM(IIF(m2.nom_mtl BETWEEN 1 AND 40, BIN_SHL(CAST(1 AS BIGINT), m2.nom_mtl - 1), 0)),
             COALESCE(SUM(IIF(m2.oplat = :R_OPLAT, 1, 0)), 0),
             COALESCE(SUM(IIF(m2.oplat = :R_OPLAT, m2.cost_sf, NULL)), 0),
             MIN(IIF(m2.vidmtl = 0, m2.nom_mtl, NULL)), MAX(IIF(m2.vidmtl = 0, m2.nom_mtl, NULL)),
             MAX(IIF(m2.vidmtl = 0 AND m2.finish = :DOUT_STAC, 1, 0)),
             SUM(IIF(m2.vidmtl = 0, 1, 0)),
             SUM(IIF(m2.vidmtl = 0 AND m2.nom_mtl BETWEEN 1 AND 40, BIN_SHL(CAST(1 AS BIGINT), m2.nom_mtl - 1), 0)),
             MAX(IIF(EXISTS (SELECT 1 FROM lekar l WHERE l.mtl_id = m2.id), 1, 0))
        FROM mtl m2 WHERE m2.id_ill = :ID_ILL
        INTO :V_CNT, :V_NUMBERED, :V_MIN, :V_MAX, :V_BITS, :KOL, :COST_SF, :V_FIRST_NOM, :V_LAST_NOM, :V_STAY_END,
             :V_MAIN_CNT, :V_MAIN_BITS, :V_STAY_LEK;
      -- n numbers from 1 to 40 make the n lowest bits only when none repeats
      V_MAIN_PLAIN = IIF(V_MAIN_CNT <= 40 AND V_MAIN_BITS = BIN_SHL(CAST(1 AS BIGINT), V_MAIN_CNT) - 1, 1, 0);
      P_NOM = NULL; P_FIN = NULL;
      V_STAY_STAGE = NULL;
      SELECT MAX(u.stage) FROM mtlusl u WHERE u.id_ill = :ID_ILL AND u.stage > 0 INTO :V_STAY_STAGE;
      IF (K_UROV_LPU IS DISTINCT FROM R_LPU) THEN
      BEGIN
        K_UROV_LPU = R_LPU;
        V_UROV = NULL;
        SELECT l.urov FROM lpu l WHERE l.id = :R_LPU INTO :V_UROV;
        V_TOWN = IIF(V_UROV IN ('Г', 'Р'), 1, 0);
      END

      -- insurer: company name, federal code, territory and registration number
      -- (looked up again only when the codes differ from the stay before)
      IF (K_POLIS IS NULL OR S_POLIS <> K_POLIS OR S_POL_OBL <> K_POL_OBL) THEN
      BEGIN
        K_POLIS = S_POLIS; K_POL_OBL = S_POL_OBL;
        COMP_NAME = NULL;
        SELECT c.comp_name FROM company c WHERE c.comp_code = :S_POLIS INTO :COMP_NAME;
        OSH41 = IIF(ROW_COUNT = 0, ONE, ZERO);  -- insurer code unknown in the region
        COMP_NAME = COALESCE(COMP_NAME, EMPTY);
        H_SMOCOD = NULL; H_SMOOK = NULL; H_SMOOGRN = NULL; V_TXT = NULL;
        SELECT FIRST 1 CAST(o.smocod AS VARCHAR(6)), o.terr_okato, o.ogrn, TRIM(o.o_terr) FROM smo o
         WHERE o.o_cod = :S_POLIS ORDER BY o.smocod
          INTO :H_SMOCOD, :H_SMOOK, :H_SMOOGRN, :V_TXT;
        IF (ROW_COUNT = 0) THEN
        BEGIN
          -- unknown insurer: the territory still follows from the stay's insurance region
          SELECT FIRST 1 o.terr_okato FROM smo o
           WHERE o.o_terr = :S_POL_OBL AND o.terr_okato IS NOT NULL ORDER BY o.smocod
            INTO :H_SMOOK;
          OSH20 = ZERO;
        END
        ELSE
          -- the insurer works in another territory than the stay's insurance region (the row
          -- standing for insurers of other regions has no territory and is not compared)
          OSH20 = IIF(COALESCE(V_TXT, EMPTY) <> EMPTY AND V_TXT <> S_POL_OBL, ONE, ZERO);
        H_SMOCOD = COALESCE(H_SMOCOD, EMPTY);
        H_SMOOK = COALESCE(H_SMOOK, EMPTY);
        H_SMOOGRN = COALESCE(H_SMOOGRN, EMPTY);
      END

      IF (C_DOKUMENT IS NULL OR COALESCE(S_DOKUMENT, 0) <> K_DOKUMENT) THEN
      BEGIN
        K_DOKUMENT = COALESCE(S_DOKUMENT, 0);
        C_DOKUMENT = CHK_FIELD_CODE('DOKUMENT', K_DOKUMENT);
      END
      OSH17 = C_DOKUMENT;
      OSH18 = IIF(COALESCE(S_POL, 0) IN (1, 2), ZERO, ONE);
      OSH19 = IIF(DR IS NULL OR DR = DATE '1899-12-30', ONE, ZERO);  -- blank dBase date is 30.12.1899
      -- no passport (identity document) data
      OSH25 = IIF(TRIM(H_DOCSER) = EMPTY AND TRIM(H_DOCNUM) = EMPTY, ONE, ZERO);
      -- neither a policy nor an identity document
      OSH27 = IIF(TRIM(SERIA) = EMPTY AND TRIM(NUMBER) = EMPTY AND TRIM(H_DOCSER) = EMPTY AND TRIM(H_DOCNUM) = EMPTY, ONE, ZERO);
      F_STAY = COALESCE(OSH17, BLANK) || COALESCE(OSH18, BLANK) ||
               COALESCE(OSH19, BLANK) || COALESCE(OSH20, BLANK) ||
               COALESCE(OSH25, BLANK) || COALESCE(OSH27, BLANK);
      -- an attachment code that names no medical organisation (looked up again only when the
      -- code differs from the stay's before)
      IF (K_MCOD IS NULL OR MCOD <> K_MCOD) THEN
      BEGIN
        K_MCOD = MCOD;
        C_MCOD = IIF(TRIM(MCOD) <> EMPTY AND NOT EXISTS (SELECT 1 FROM lpu_mcod x WHERE x.mcod = TRIM(:MCOD)), ONE, ZERO);
      END
      OSH45 = C_MCOD;
      -- marked as a veteran but missing from the register of veterans
      OSH_VOV = IIF(COALESCE(S_VOV, 0) = 1 AND NOT EXISTS (
                      SELECT 1 FROM veterans v WHERE v.family = :FAMILY AND COALESCE(v.name, '') = COALESCE(:NAME, '')
                         AND COALESCE(v.father, '') = COALESCE(:FATHER, '') AND v.dr = :DR), ONE, ZERO);
      OSH48 = IIF(TRIM(COALESCE(S_STAC_DIAGS, EMPTY)) = EMPTY, ONE, ZERO);
      -- numbering of the stay's records: 1, 2, ... without gaps or repeats
      IF (V_MIN IS DISTINCT FROM 1 OR V_MAX IS DISTINCT FROM V_CNT OR V_NUMBERED < V_CNT) THEN OSH37 = ONE;
      ELSE IF (V_CNT <= 40) THEN
        OSH37 = IIF(V_BITS = BIN_SHL(CAST(1 AS BIGINT), V_CNT) - 1, ZERO, ONE);
      ELSE
      BEGIN
        SELECT COUNT(DISTINCT m2.nom_mtl) FROM mtl m2 WHERE m2.id_ill = :ID_ILL INTO :V_CNT2;
        OSH37 = IIF(V_CNT2 <> V_CNT, ONE, ZERO);
      END
      -- no treatment record closes the stay (none ends on the discharge date)
      OSH14 = IIF(V_STAY_END = 1, ZERO, ONE);
      -- a child under three months without a representative
      OSH_PAR0 = IIF(S_MONTHS < 3 AND NOT EXISTS (SELECT 1 FROM parents p2 WHERE p2.id_ill = :ID_ILL), 1, 0);
      MTRERR4 = IIF(S_NOVOR IS NULL, ONE, ZERO);  -- newborn status not given
      -- a document given without its type
      MTRERR5 = IIF((TRIM(H_DOCSER) <> EMPTY OR TRIM(H_DOCNUM) <> EMPTY) AND H_FDOCS = 0
                    AND COALESCE(S_DOKUMENT, 0) = 0, ONE, ZERO);
      MTRERR10 = IIF(S_DATE_N > S_DATE_E, ONE, ZERO);  -- policy begins after it ends

      -- a repeated presentation (PR_NOV 1): 1 when the same stay (person and dates) was not
      -- presented by the institution in the month before, 2 when it was but got no sanction
      OSH_POVTOR = 0;
      IF (S_PR_NOV = 1) THEN
      BEGIN
        SELECT COUNT(*), SUM(IIF(s2.sum_mek IS NOT NULL OR s2.sum_mee IS NOT NULL OR s2.sum_ekmp IS NOT NULL, 1, 0))
          FROM stacion s2 JOIN reports r2 ON r2.repn = s2.repn
         WHERE s2.family = :FAMILY AND s2.name = :NAME AND COALESCE(s2.father, '') = COALESCE(:FATHER, '')
           AND s2.dr = :DR AND s2.in_stac = :DIN_STAC AND s2.out_stac = :DOUT_STAC AND s2.id_ill <> :ID_ILL
           AND r2.lpu = :R_LPU AND r2.date_beg >= DATEADD(-1 MONTH TO :R_BEG) AND r2.date_beg < :R_BEG
          INTO :V_CNT, :V_CNT2;
        IF (V_CNT = 0) THEN OSH_POVTOR = 1;
        ELSE IF (COALESCE(V_CNT2, 0) = 0) THEN OSH_POVTOR = 2;
      END
    END

    /* ---------- the row's treatment record, its standard and its representative ---------- */
    SELECT m.id, m.oplat, m.startd, m.finish, m.kod_mes, m.stac_diag, m.profile, m.pr_oms,
           m.pr_fed, m.profil_bed, m.prvs, m.vmp_met, m.kod_mes_it, m.kash_mes, m.stan_obsl, m.stan_lecen,
           m.res_lechen, m.ishod_lece, m.kuracia, m.extren, m.intensiv, m.interrupt, m.append, m.app_kd,
           m.vr_spec, m.accomp1, m.accomp2, m.accomp3, m.mes_acc1, m.mes_acc2, m.mes_acc3
      FROM mtl m WHERE m.rdb$db_key = :K_MTL_ROW
      INTO :M_ID, :M_OPLAT, :STARTD, :FINISH, :KOD_MES, :STAC_DIAG, :M_PROFILE, :M_PR_OMS,
           :M_PR_FED, :M_PROFIL_BED, :PRVS, :M_VMP_MET, :M_KOD_MES_IT, :M_KASH_MES, :M_STAN_OBSL, :M_STAN_LECEN,
           :M_RES, :M_ISHOD, :M_KURACIA, :M_EXTREN, :M_INTENSIV, :M_INTERRUPT, :M_APPEND, :M_APP_KD,
           :M_VR_SPEC, :M_ACC1, :M_ACC2, :M_ACC3, :M_MES1, :M_MES2, :M_MES3;
    PR_OMS = M_PR_OMS;
    -- (the standard's and the representative's columns, and the representative's checks, are
    -- worked out again only for another row than the row before's)
    IF (K_MES_DONE IS NULL OR K_MES_ROW IS DISTINCT FROM K_MES_READ) THEN
    BEGIN
      K_MES_READ = K_MES_ROW; K_MES_DONE = 1;
      NOZOLOG = NULL; UR_G = NULL; UR_R = NULL; UR_K = NULL; MES_TS = NULL; SROK = NULL;
      IF (K_MES_ROW IS NOT NULL) THEN
        SELECT mes.nozolog, mes.ur_g, mes.ur_r, mes.ur_k, mes.ts, mes.srok
          FROM mes WHERE mes.rdb$db_key = :K_MES_ROW
          INTO :NOZOLOG, :UR_G, :UR_R, :UR_K, :MES_TS, :SROK;
      NOZOLOG = COALESCE(NOZOLOG, EMPTY);
      UR_G = COALESCE(UR_G, EMPTY); UR_R = COALESCE(UR_R, EMPTY); UR_K = COALESCE(UR_K, EMPTY);
    END
    IF (K_PARENT_DONE IS NULL OR K_PARENT_ROW IS DISTINCT FROM K_PARENT_READ) THEN
    BEGIN
      K_PARENT_READ = K_PARENT_ROW; K_PARENT_DONE = 1;
      P_ID = NULL; PR_FAM = NULL; PR_IM = NULL; PR_OT = NULL; PR_DR = NULL; PR_SERIA = NULL; PR_NUMBER = NULL;
      PR_DSERIA = NULL; PR_DNUMBER = NULL; P_OBL = NULL;
      IF (K_PARENT_ROW IS NOT NULL) THEN
        SELECT pr.id, pr.family, pr.name, pr.father, pr.dr, pr.seria, pr.number, pr.doc_s, pr.doc_n, pr.obl
          FROM parents pr WHERE pr.rdb$db_key = :K_PARENT_ROW
          INTO :P_ID, :PR_FAM, :PR_IM, :PR_OT, :PR_DR, :PR_SERIA, :PR_NUMBER, :PR_DSERIA, :PR_DNUMBER, :P_OBL;
      PR_FAM = COALESCE(PR_FAM, EMPTY); PR_IM = COALESCE(PR_IM, EMPTY); PR_OT = COALESCE(PR_OT, EMPTY);
      PR_SERIA = COALESCE(PR_SERIA, EMPTY); PR_NUMBER = COALESCE(PR_NUMBER, EMPTY);
      PR_DSERIA = COALESCE(PR_DSERIA, EMPTY); PR_DNUMBER = COALESCE(PR_DNUMBER, EMPTY);
      OSH_PAR1 = 0; OSH_PAR2 = 0; OSH_PAR3 = 0; OSH_PAR4 = 0; OSH_PAR5 = 0; OSH_PAR6 = 0; OSH_PAR7 = 0;
      IF (P_ID IS NOT NULL) THEN
      BEGIN
        OSH_PAR1 = IIF(TRIM(PR_FAM) = EMPTY, 1, 0);
        OSH_PAR2 = IIF(TRIM(PR_IM) = EMPTY, 1, 0);
        OSH_PAR3 = IIF(TRIM(PR_OT) = EMPTY, 1, 0);
        OSH_PAR4 = IIF(PR_DR IS NULL OR PR_DR = DATE '1899-12-30', 1, 0);
        OSH_PAR5 = IIF(TRIM(PR_SERIA) = EMPTY AND TRIM(PR_NUMBER) = EMPTY, 1, 0);
        P_OBL = TRIM(COALESCE(P_OBL, EMPTY));
        -- a package carries no region of the representative (its loader leaves it empty for
        -- out-of-region patients): the missing region is a finding only for stays loaded from
        -- dBase tables, which carry their record checksum
        OSH_PAR6 = IIF(P_OBL = EMPTY AND TRIM(COALESCE(S_HASH, EMPTY)) <> EMPTY, 1, 0);
        -- the child's region: its address region, else its insurance region
        OSH_PAR7 = IIF(P_OBL <> EMPTY AND P_OBL <> IIF(COALESCE(S_OBL, 0) <> 0, CAST(S_OBL AS VARCHAR(10)), S_POL_OBL), 1, 0);
      END
    END

    /* ---------- checks of the treatment record ---------- */
    KOD_MES = COALESCE(KOD_MES, EMPTY);
    STAC_DIAG = COALESCE(STAC_DIAG, EMPTY);
    PR_FED = COALESCE(M_PR_FED, 0);
    P_BED = M_PROFIL_BED;

    OSH1 = IIF(COALESCE(NOMMTL, 0) < 1, ONE, ZERO);
    IF (C_STAN_OBSL IS NULL OR M_STAN_OBSL IS DISTINCT FROM K_STAN_OBSL) THEN
    BEGIN
      K_STAN_OBSL = M_STAN_OBSL;
      C_STAN_OBSL = CHK_FIELD_CODE('STAN_OBSL', M_STAN_OBSL);
    END
    OSH2 = C_STAN_OBSL;
    IF (C_STAN_LECEN IS NULL OR M_STAN_LECEN IS DISTINCT FROM K_STAN_LECEN) THEN
    BEGIN
      K_STAN_LECEN = M_STAN_LECEN;
      C_STAN_LECEN = CHK_FIELD_CODE('STAN_LECEN', M_STAN_LECEN);
    END
    OSH3 = C_STAN_LECEN;
    IF (C_KASH_MES IS NULL OR M_KASH_MES IS DISTINCT FROM K_KASH_MES) THEN
    BEGIN
      K_KASH_MES = M_KASH_MES;
      C_KASH_MES = CHK_FIELD_CODE('KASH_MES', M_KASH_MES);
    END
    OSH4 = C_KASH_MES;
    IF (C_KURACIA IS NULL OR M_KURACIA IS DISTINCT FROM K_KURACIA) THEN
    BEGIN
      K_KURACIA = M_KURACIA;
      C_KURACIA = CHK_FIELD_CODE('KURACIA', M_KURACIA);
    END
    OSH7 = C_KURACIA;
    IF (C_EXTREN IS NULL OR M_EXTREN IS DISTINCT FROM K_EXTREN) THEN
    BEGIN
      K_EXTREN = M_EXTREN;
      C_EXTREN = CHK_FIELD_CODE('EXTREN', M_EXTREN);
    END
    OSH8 = C_EXTREN;
    IF (C_INTERRUPT IS NULL OR M_INTERRUPT IS DISTINCT FROM K_INTERRUPT) THEN
    BEGIN
      K_INTERRUPT = M_INTERRUPT;
      C_INTERRUPT = CHK_FIELD_CODE('INTERRUPT', M_INTERRUPT);
    END
    OSH10 = C_INTERRUPT;
    -- result of treatment not in the directory RES_LECEN (a missing one is OSH15)
    IF (C_RES IS NULL OR M_RES IS DISTINCT FROM K_RES) THEN
    BEGIN
      K_RES = M_RES;
      C_RES = IIF(COALESCE(M_RES, 0) <> 0 AND NOT EXISTS (SELECT 1 FROM res_lecen x WHERE x.mykey = :M_RES), ONE, ZERO);
    END
    OSH5 = C_RES;
    -- outcome not admissible, or an outcome admissible only on the phthisiatric, psychiatric
    -- and narcological bed profiles ("continues treatment") on another profile
    OSH6 = ZERO;
    IF (COALESCE(M_ISHOD, 0) <> 0) THEN
    BEGIN
      IF (C_ISHOD IS NULL OR M_ISHOD <> K_ISHOD) THEN
      BEGIN
        K_ISHOD = M_ISHOD;
        C_ISHOD = CHK_FIELD_CODE('ISHOD_LECE', M_ISHOD);
        L_ISHOD = IIF(EXISTS (SELECT 1 FROM field_codes f WHERE f.field_name = 'ISHOD_LECE' AND f.code = :M_ISHOD
                                                          AND f.long_term = 1), 1, 0);
      END
      OSH6 = IIF(C_ISHOD = ONE OR (L_ISHOD = 1 AND COALESCE(LK_LONG_TERM, 0) <> 1), ONE, ZERO);
    END
    OSH11 = IIF(COALESCE(M_PROFILE, 0) = 0, ONE, ZERO);
    OSH12 = IIF(TRIM(STAC_DIAG) = EMPTY, ONE, ZERO);
    OSH15 = IIF(COALESCE(M_RES, 0) = 0, ONE, ZERO);
    OSH16 = IIF(COALESCE(M_ISHOD, 0) = 0, ONE, ZERO);

    -- diagnoses against the ICD-10 directory, the patient's sex and age: what the directory says
    -- of a code is looked up again only when the code differs from the one of the row before in
    -- the same place (main, first to third accompanying); a missing accompanying diagnosis has no
    -- finding
    IF (K_DIAG IS NULL OR STAC_DIAG <> K_DIAG) THEN
    BEGIN
      K_DIAG = STAC_DIAG;
      EXECUTE PROCEDURE CHK_DIAG_CODE(:STAC_DIAG) RETURNING_VALUES :D0_F, :D0_OMS, :D0_POL, :D0_MIN, :D0_MAX, :D0_GRP;
    END
    DIAGGRP_ERR = D0_GRP;
    F_DIAG = IIF(D0_F = 0, ONE, ZERO) || IIF(D0_F = 1 AND D0_OMS = 0, ONE, ZERO) ||
             IIF(D0_F = 1 AND D0_POL IN (1, 2) AND S_POL IN (1, 2) AND D0_POL <> S_POL, ONE, ZERO) ||
             IIF(D0_F = 1 AND S_AGE IS NOT NULL AND ((D0_MIN IS NOT NULL AND S_AGE < D0_MIN)
                                                     OR (D0_MAX IS NOT NULL AND S_AGE > D0_MAX)), ONE, ZERO);
    F_ACC1 = NO_DIAG_FLAGS; F_ACC2 = NO_DIAG_FLAGS; F_ACC3 = NO_DIAG_FLAGS;
    IF (COALESCE(M_ACC1, EMPTY) <> EMPTY) THEN
    BEGIN
      IF (K_ACC1 IS NULL OR M_ACC1 <> K_ACC1) THEN
      BEGIN
        K_ACC1 = M_ACC1;
        EXECUTE PROCEDURE CHK_DIAG_CODE(:M_ACC1) RETURNING_VALUES :D1_F, :D1_OMS, :D1_POL, :D1_MIN, :D1_MAX, :V_DIAGGRP;
      END
      F_ACC1 = IIF(D1_F = 0, ONE, ZERO) || IIF(D1_F = 1 AND D1_OMS = 0, ONE, ZERO) ||
               IIF(D1_F = 1 AND D1_POL IN (1, 2) AND S_POL IN (1, 2) AND D1_POL <> S_POL, ONE, ZERO) ||
               IIF(D1_F = 1 AND S_AGE IS NOT NULL AND ((D1_MIN IS NOT NULL AND S_AGE < D1_MIN)
                                                       OR (D1_MAX IS NOT NULL AND S_AGE > D1_MAX)), ONE, ZERO);
    END
    IF (COALESCE(M_ACC2, EMPTY) <> EMPTY) THEN
    BEGIN
      IF (K_ACC2 IS NULL OR M_ACC2 <> K_ACC2) THEN
      BEGIN
        K_ACC2 = M_ACC2;
        EXECUTE PROCEDURE CHK_DIAG_CODE(:M_ACC2) RETURNING_VALUES :D2_F, :D2_OMS, :D2_POL, :D2_MIN, :D2_MAX, :V_DIAGGRP;
      END
      F_ACC2 = IIF(D2_F = 0, ONE, ZERO) || IIF(D2_F = 1 AND D2_OMS = 0, ONE, ZERO) ||
               IIF(D2_F = 1 AND D2_POL IN (1, 2) AND S_POL IN (1, 2) AND D2_POL <> S_POL, ONE, ZERO) ||
               IIF(D2_F = 1 AND S_AGE IS NOT NULL AND ((D2_MIN IS NOT NULL AND S_AGE < D2_MIN)
                                                       OR (D2_MAX IS NOT NULL AND S_AGE > D2_MAX)), ONE, ZERO);
    END
    IF (COALESCE(M_ACC3, EMPTY) <> EMPTY) THEN
    BEGIN
      IF (K_ACC3 IS NULL OR M_ACC3 <> K_ACC3) THEN
      BEGIN
        K_ACC3 = M_ACC3;
        EXECUTE PROCEDURE CHK_DIAG_CODE(:M_ACC3) RETURNING_VALUES :D3_F, :D3_OMS, :D3_POL, :D3_MIN, :D3_MAX, :V_DIAGGRP;
      END
      F_ACC3 = IIF(D3_F = 0, ONE, ZERO) || IIF(D3_F = 1 AND D3_OMS = 0, ONE, ZERO) ||
               IIF(D3_F = 1 AND D3_POL IN (1, 2) AND S_POL IN (1, 2) AND D3_POL <> S_POL, ONE, ZERO) ||
               IIF(D3_F = 1 AND S_AGE IS NOT NULL AND ((D3_MIN IS NOT NULL AND S_AGE < D3_MIN)
                                                       OR (D3_MAX IS NOT NULL AND S_AGE > D3_MAX)), ONE, ZERO);
    END
    -- no licence of the institution for the record's care profile, hospital type and the
    -- patient's age group (licence VOZRAST 1 adults, 2 children, any other value all ages),
    -- valid on the record's last day (ОМС licences MZ 1 and 3, budget licences MZ 2 and 3)
    V_DATE = COALESCE(FINISH, DOUT_STAC);
    IF (K_LIC_FOUND = 1 AND R_LPU = K_LIC_LPU AND R_TS = K_LIC_TS AND M_PR_OMS = K_LIC_PROF
        AND M_OPLAT = K_LIC_OPLAT AND V_AGE_GROUP = K_LIC_AGE
        AND (K_LIC_BEG IS NULL OR K_LIC_BEG <= V_DATE) AND (K_LIC_END IS NULL OR K_LIC_END >= V_DATE)) THEN
      OSH32 = ZERO;
    ELSE
    BEGIN
      K_LIC_FOUND = 0;
      SELECT FIRST 1 pl.date_beg, pl.date_end FROM pass_lpu pl
       WHERE pl.lpu_code = :R_LPU AND pl.tip_stac = :R_TS AND pl.prof_code = :M_PR_OMS
         AND ((:M_OPLAT <> 2 AND pl.mz IN (1, 3)) OR (:M_OPLAT = 2 AND pl.mz IN (2, 3)))
         AND (pl.date_beg IS NULL OR pl.date_beg <= :V_DATE)
         AND (pl.date_end IS NULL OR pl.date_end >= :V_DATE)
         AND (COALESCE(pl.vozrast, 0) NOT IN (1, 2) OR pl.vozrast = :V_AGE_GROUP)
        INTO :K_LIC_BEG, :K_LIC_END;
      IF (ROW_COUNT > 0) THEN
      BEGIN
        K_LIC_FOUND = 1;
        K_LIC_LPU = R_LPU; K_LIC_TS = R_TS; K_LIC_PROF = M_PR_OMS; K_LIC_OPLAT = M_OPLAT; K_LIC_AGE = V_AGE_GROUP;
      END
      OSH32 = IIF(K_LIC_FOUND = 1, ZERO, ONE);
    END

    -- results and outcomes of the stay card against its last treatment record
    OSH34 = ZERO; OSH35 = ZERO;
    IF (NOMMTL = V_LAST_NOM) THEN
    BEGIN
      OSH34 = IIF(M_RES IS DISTINCT FROM S_SRES, ONE, ZERO);
      OSH35 = IIF(M_ISHOD IS DISTINCT FROM S_SISHOD, ONE, ZERO);
    END
    -- record dates outside the stay, or the first record not beginning on admission
    OSH36 = IIF(STARTD < DIN_STAC OR FINISH > DOUT_STAC OR (NOMMTL = V_FIRST_NOM AND STARTD <> DIN_STAC), ONE, ZERO);
    -- the previous record does not end on the day this one begins
    OSH38 = ZERO;
    -- (with the main records numbered 1, 2, ... the previous one is the row before when that
    -- has the number before)
    IF (NOMMTL > V_FIRST_NOM) THEN
    BEGIN
      IF (V_MAIN_PLAIN = 1 AND P_NOM = NOMMTL - 1) THEN
        V_DATE2 = P_FIN;
      ELSE
      BEGIN
        V_DATE2 = NULL;
        SELECT FIRST 1 m2.finish FROM mtl m2
         WHERE m2.id_ill = :ID_ILL AND m2.vidmtl = 0 AND m2.nom_mtl < :NOMMTL
         ORDER BY m2.nom_mtl DESC INTO :V_DATE2;
      END
      OSH38 = IIF(V_DATE2 IS DISTINCT FROM STARTD, ONE, ZERO);
    END
    P_NOM = NOMMTL; P_FIN = FINISH;
    -- intensive-care days without an intensive-care standard, and more days than it allows
    OSH39 = IIF(COALESCE(M_INTENSIV, 0) > 0 AND TRIM(COALESCE(M_KOD_MES_IT, EMPTY)) IN (EMPTY, ZERO), ONE, ZERO);
    OSH40 = IIF(COALESCE(M_INTENSIV, 0) > 0 AND EXISTS (
                  SELECT 1 FROM mes_it x WHERE CAST(x.kod AS VARCHAR(20) CHARACTER SET WIN1251) = TRIM(:M_KOD_MES_IT)
                     AND x.datefrom <= :DOUT_STAC AND (x.dateto >= :DOUT_STAC OR x.dateto IS NULL)
                     AND x.srok < :M_INTENSIV), ONE, ZERO);
    -- the patient's age does not fit the bed profile (children's or adults' beds)
    OSH42 = IIF((LK_AGE_KIND = 1 AND V_AGE_GROUP = 2) OR (LK_AGE_KIND = 2 AND V_AGE_GROUP = 1), ONE, ZERO);
    -- a parent staying with the child without the number of days
    OSH43 = IIF(COALESCE(M_APPEND, 0) = 1 AND COALESCE(M_APP_KD, 0) <= 0, ONE, ZERO);
    -- day care: admission, transfer or discharge on a day off of the institution
    OSH49 = IIF(R_TS <> 1 AND (CHK_DAY_OFF(R_LPU, STARTD) = 1 OR CHK_DAY_OFF(R_LPU, FINISH) = 1), ONE, ZERO);
    OSH47 = IIF(TRIM(KOD_MES) = EMPTY, ONE, ZERO);  -- no treatment standard for the main disease
    -- ВМП ticket issued more than a day after admission
    TALON_ERR = IIF(M_OPLAT = 6 AND TAL_D IS NOT NULL AND DATEDIFF(DAY FROM DIN_STAC TO TAL_D) > 1, ONE, ZERO);
    -- rehabilitation priced by the Rankin scale: a value without a tariff (0 to 5 have one)
    RANKIN_ERR = IIF(M_OPLAT = 7 AND COALESCE(S_RANKIN, 0) NOT BETWEEN 0 AND 5, ONE, ZERO);
    -- a ВМП method that lists the stenting service A16.12.004.009 while the record has none
    CNT_USL_ERR = IIF(M_OPLAT = 6
                      AND EXISTS (SELECT 1 FROM vmp v
                                   WHERE v.vmp_mes = TRIM(:KOD_MES) AND v.met_kod = :M_VMP_MET
                                     AND v.datefrom <= :DOUT_STAC AND (v.dateto >= :DOUT_STAC OR v.dateto IS NULL)
                                     AND v.uslug CONTAINING ',A16.12.004.009,')
                      AND NOT EXISTS (SELECT 1 FROM operat o
                                       WHERE o.id_ill = :ID_ILL AND (o.nom_mtl = :NOMMTL OR o.nom_mtl IS NULL)
                                         AND TRIM(o.uslug) = 'A16.12.004.009'), ONE, ZERO);
    -- the standard is for round-the-clock care only (TS 1) or day care only (TS 5) and the
    -- report's hospital type is the other one: hospital type, a blank, the code
    MES_ERR = EMPTY;
    IF (TRIM(KOD_MES) <> EMPTY AND ((R_TS = 1 AND MES_TS = 5) OR (R_TS <> 1 AND MES_TS = 1))) THEN
      MES_ERR = CAST(R_TS AS VARCHAR(2)) || ' ' || TRIM(KOD_MES);

    -- doctor's speciality: -1 not in V004 (or missing), 1 not admissible in ОМС
    IF (K_PRVS_DONE IS NULL OR PRVS IS DISTINCT FROM K_PRVS) THEN
    BEGIN
      K_PRVS = PRVS; K_PRVS_DONE = 1;
      PRVS_ERR = -1;
      SELECT IIF(x.oms = 0, 1, 0) FROM v004 x WHERE x.code = :PRVS INTO :PRVS_ERR;
    END
    -- bed profile: 1 missing or not paid by ОМС, 2 the care profile is not one of those
    -- admissible on it
    IF (K_PROF_DONE IS NULL OR M_PROFIL_BED IS DISTINCT FROM K_PROF_BED OR M_PR_OMS IS DISTINCT FROM K_PROF_OMS
        OR M_PR_FED IS DISTINCT FROM K_PROF_FED) THEN
    BEGIN
      K_PROF_BED = M_PROFIL_BED; K_PROF_OMS = M_PR_OMS; K_PROF_FED = M_PR_FED; K_PROF_DONE = 1;
      PROF_ERR = 0;
      IF (COALESCE(M_PROFIL_BED, 0) = 0 OR COALESCE(M_PR_OMS, 0) = 0) THEN PROF_ERR = 1;
      ELSE IF (M_PR_FED IS NOT NULL
               AND EXISTS (SELECT 1 FROM bed_care_profile b WHERE b.bed_id = :M_PROFIL_BED)
               AND NOT EXISTS (SELECT 1 FROM bed_care_profile b WHERE b.bed_id = :M_PROFIL_BED AND b.pr_fed = :M_PR_FED)) THEN
        PROF_ERR = 2;
    END
    MTRERR7 = IIF(COALESCE(PRVS, 0) = 0 AND TRIM(COALESCE(M_VR_SPEC, EMPTY)) = EMPTY, ONE, ZERO);

    -- medicines of the record: dates outside the record, or no dose or quantity
    -- (both read in one pass over the record's medicines)
    LEKAR_ERR = EMPTY;
    V_LEK_DATES = NULL; V_LEK_DOSE = NULL;
    IF (V_STAY_LEK = 1) THEN
      SELECT MAX(IIF(l.dbeg IS NULL OR l.dend IS NULL OR l.dbeg > l.dend OR l.dbeg < :STARTD OR l.dend > :FINISH, 1, 0)),
             MAX(IIF(COALESCE(l.doz_val, 0) <= 0 OR COALESCE(l.kol_val, 0) <= 0, 1, 0))
        FROM lekar l WHERE l.mtl_id = :M_ID
        INTO :V_LEK_DATES, :V_LEK_DOSE;
    IF (V_LEK_DATES = 1) THEN
      LEKAR_ERR = 'Даты введения лек.препарата вне сроков лечения по МТЛ.';
    ELSE IF (V_LEK_DOSE = 1) THEN
      LEKAR_ERR = 'Не указана доза или кол-во лек.препарата.';

    -- plan: no planned volume of the institution for the payment kind, hospital type, care
    -- profile and discharge month (PLAN_ERR); a plan without volume at the level of the
    -- standard's code, 4 town (PGG_M) or 5 region (PGK_M) (PLAN_ERR2); of doubled plan rows the
    -- one of the lowest id decides, of doubled month rows the greatest volumes
    -- (read again only when the key differs from the row before)
    IF (C_PLAN IS NULL OR R_LPU IS DISTINCT FROM K_PLAN_LPU OR M_OPLAT IS DISTINCT FROM K_PLAN_OPLAT
        OR R_TS IS DISTINCT FROM K_PLAN_TS OR M_PR_OMS IS DISTINCT FROM K_PLAN_PROF
        OR EXTRACT(MONTH FROM DOUT_STAC) IS DISTINCT FROM K_PLAN_MONTH) THEN
    BEGIN
      K_PLAN_LPU = R_LPU; K_PLAN_OPLAT = M_OPLAT; K_PLAN_TS = R_TS; K_PLAN_PROF = M_PR_OMS;
      K_PLAN_MONTH = EXTRACT(MONTH FROM DOUT_STAC);
      V_PGK = NULL; V_PGG = NULL;
      SELECT FIRST 1 p2.pgk_m, p2.pgg_m FROM planindex p JOIN plan2month p2 ON p2.plan_idx = p.id
       WHERE p.lpu = :R_LPU AND p.oplat = :M_OPLAT AND p.ts = :R_TS AND p.profile = :M_PR_OMS
         AND p2.n_month = EXTRACT(MONTH FROM :DOUT_STAC)
       ORDER BY p.id, COALESCE(p2.pgk_m, 0) DESC, COALESCE(p2.pgg_m, 0) DESC
        INTO :V_PGK, :V_PGG;
      C_PLAN = IIF(ROW_COUNT = 0, ONE, ZERO);
    END
    PLAN_ERR = C_PLAN; PLAN_ERR2 = ZERO;
    IF (PLAN_ERR = ZERO) THEN
    BEGIN
      -- (the level matters only where a volume is missing)
      IF (COALESCE(V_PGK, 0) <= 0 OR COALESCE(V_PGG, 0) <= 0) THEN
      BEGIN
        V_LEVEL = CHK_MES_LEVEL(KOD_MES);
        IF ((V_LEVEL = 5 AND COALESCE(V_PGK, 0) <= 0) OR (V_LEVEL = 4 AND COALESCE(V_PGG, 0) <= 0)) THEN
          PLAN_ERR2 = ONE;
      END
    END

    -- in-vitro fertilisation stage of the record (highest STAGE of its services):
    -- "R_k" stage k presented before in another case; "E_k" from March 2017 a stage whose
    -- earlier stages are not in the same case; "N_j" before that, an earlier stage j neither
    -- in this case nor presented before
    ECO_ERR = EMPTY;
    V_STAGE = NULL;
    IF (V_STAY_STAGE IS NOT NULL) THEN
      SELECT MAX(u.stage) FROM mtlusl u WHERE u.id_ill = :ID_ILL AND u.nom_mtl = :NOMMTL AND u.stage > 0
        INTO :V_STAGE;
    IF (V_STAGE IS NOT NULL) THEN
    BEGIN
      IF (EXISTS (SELECT 1 FROM maked_eco e WHERE e.lpu_id = :R_LPU AND e.dr = :DR AND e.nomib = :NOMIB
                    AND e.stage = :V_STAGE AND e.id_ill IS DISTINCT FROM :ID_ILL)) THEN
        ECO_ERR = 'R_' || V_STAGE;
      ELSE
      BEGIN
        V_I = 1;
        WHILE (V_I < V_STAGE AND ECO_ERR = EMPTY) DO
        BEGIN
          IF (NOT EXISTS (SELECT 1 FROM mtlusl u WHERE u.id_ill = :ID_ILL AND u.stage = :V_I)) THEN
          BEGIN
            IF (DATE_REP >= DATE '2017-03-01') THEN
              ECO_ERR = 'E_' || V_STAGE;
            ELSE IF (NOT EXISTS (SELECT 1 FROM maked_eco e WHERE e.lpu_id = :R_LPU AND e.dr = :DR
                                   AND e.nomib = :NOMIB AND e.stage = :V_I)) THEN
              ECO_ERR = 'N_' || V_I;
          END
          V_I = V_I + 1;
        END
      END
    END

    -- accompanying diseases that carry a treatment standard, numbered 1, 2, ... in the order
    -- of the record's places: "_i=value;" in MES_ACC, ACCOMP, ACC_NOZ, ACC_UR*, ACC_VOZ
    MES_ACC = EMPTY; ACCOMP = EMPTY; ACC_NOZ = EMPTY; ACC_URG = EMPTY; ACC_URR = EMPTY; ACC_URK = EMPTY; ACC_VOZ = EMPTY;
    V_N = 0;
    -- (only a record with a standard of an accompanying disease has one to list)
    IF (M_MES1 <> EMPTY OR M_MES2 <> EMPTY OR M_MES3 <> EMPTY) THEN
    BEGIN
      V_I = 1;
      WHILE (V_I <= 3) DO
      BEGIN
        V_ACC = TRIM(COALESCE(DECODE(V_I, 1, M_ACC1, 2, M_ACC2, M_ACC3), EMPTY));
        V_MES = TRIM(COALESCE(DECODE(V_I, 1, M_MES1, 2, M_MES2, M_MES3), EMPTY));
        IF (V_ACC <> EMPTY AND V_MES <> EMPTY) THEN
        BEGIN
          V_N = V_N + 1;
          V_NOZ = NULL; V_G = NULL; V_R = NULL; V_K = NULL;
          SELECT FIRST 1 x.nozolog, x.ur_g, x.ur_r, x.ur_k FROM mes x
           WHERE x.kod = :V_MES AND x.datefrom <= :DOUT_STAC AND (x.dateto >= :DOUT_STAC OR x.dateto IS NULL)
            INTO :V_NOZ, :V_G, :V_R, :V_K;
          V_KEY = '_' || V_N || '=';
          MES_ACC = MES_ACC || V_KEY || V_MES || ';';
          ACCOMP = ACCOMP || V_KEY || V_ACC || ';';
          ACC_NOZ = ACC_NOZ || V_KEY || COALESCE(V_NOZ, EMPTY) || ';';
          ACC_URG = ACC_URG || V_KEY || COALESCE(V_G, EMPTY) || ';';
          ACC_URR = ACC_URR || V_KEY || COALESCE(V_R, EMPTY) || ';';
          ACC_URK = ACC_URK || V_KEY || COALESCE(V_K, EMPTY) || ';';
          ACC_VOZ = ACC_VOZ || V_KEY || VOZ || ';';
        END
        V_I = V_I + 1;
      END
    END
    -- institutions of town and district level may present one accompanying disease with its
    -- own standard per record
    OSH33 = IIF(V_TOWN = 1 AND V_N > 1, ONE, ZERO);

    OPLAT = M_OPLAT;
    -- the flag columns the client reads, one character each in the order of its columns: a
    -- column of its own each costs a conversion and a value per row
    FLAGS = COALESCE(TALON_ERR, BLANK) || COALESCE(RANKIN_ERR, BLANK) ||
            COALESCE(CNT_USL_ERR, BLANK) || COALESCE(OSH47, BLANK) ||
            COALESCE(OSH48, BLANK) || COALESCE(PLAN_ERR, BLANK) ||
            COALESCE(PLAN_ERR2, BLANK) || COALESCE(OSH1, BLANK) ||
            COALESCE(OSH2, BLANK) || COALESCE(OSH3, BLANK) ||
            COALESCE(OSH4, BLANK) || COALESCE(OSH5, BLANK) ||
            COALESCE(OSH6, BLANK) || COALESCE(OSH7, BLANK) ||
            COALESCE(OSH8, BLANK) || COALESCE(OSH10, BLANK) ||
            COALESCE(OSH11, BLANK) || COALESCE(OSH12, BLANK) ||
            COALESCE(OSH14, BLANK) || COALESCE(OSH15, BLANK) ||
            COALESCE(OSH16, BLANK) || F_STAY || COALESCE(OSH32, BLANK) ||
            COALESCE(OSH33, BLANK) || COALESCE(OSH34, BLANK) ||
            COALESCE(OSH35, BLANK) || COALESCE(OSH36, BLANK) ||
            COALESCE(OSH37, BLANK) || COALESCE(OSH38, BLANK) ||
            COALESCE(OSH39, BLANK) || COALESCE(OSH40, BLANK) ||
            COALESCE(OSH41, BLANK) || COALESCE(OSH42, BLANK) ||
            COALESCE(OSH43, BLANK) || COALESCE(OSH45, BLANK) ||
            COALESCE(OSH49, BLANK) || COALESCE(OSH_VOV, BLANK) || F_DIAG ||
            F_ACC1 || F_ACC2 || F_ACC3 || COALESCE(MTRERR4, BLANK) ||
            COALESCE(MTRERR5, BLANK) || COALESCE(MTRERR7, BLANK) ||
            COALESCE(MTRERR10, BLANK);
    SUSPEND;
  END
END^

SET TERM ; ^
