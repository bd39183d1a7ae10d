-- Check columns of every treatment record of a budget report, one row per record, ordered by
-- stay and record number. P_TIP_STAC and P_LPU are the report's hospital type and institution.
-- Flags are "1" when the situation named holds and "0" otherwise, never null.
SET TERM ^ ;

CREATE OR ALTER PROCEDURE SP_PROVERKI_B (P_REPN INTEGER, P_TIP_STAC INTEGER, P_LPU INTEGER)
RETURNS (
  FAMILY VARCHAR(40), ID_ILL INTEGER,
  OSH1 CHAR(1), OSH2 CHAR(1), OSH3 CHAR(1), OSH4 CHAR(1), OSH5 CHAR(1), OSH6 CHAR(1), OSH7 CHAR(1),
  OSH8 CHAR(1), OSH9 CHAR(1), OSH10 CHAR(1), OSH11 CHAR(1), OSH12 CHAR(1), OSH13 CHAR(1), OSH14 CHAR(1),
  OSH15 CHAR(1), OSH16 CHAR(1), OSH17 CHAR(1), OSH18 CHAR(1), OSH19 CHAR(1), OSH20 CHAR(1),
  OSH22_3 CHAR(1), OSH23_3 CHAR(1), OSH24_3 CHAR(1), OSH25 CHAR(1), OSH26 CHAR(1), OSH27 CHAR(1),
  OSH32 CHAR(1), OSH33 CHAR(1), OSH34 CHAR(1), OSH35 CHAR(1), OSH40 CHAR(1), OSH39 CHAR(1), OSH36 CHAR(1),
  KOL INTEGER, OSH37 CHAR(1), OSH38 CHAR(1),
  RAION VARCHAR(60),
  NOZOLOG VARCHAR(250), VOZ CHAR(1), UR_G CHAR(1), UR_R CHAR(1), UR_K CHAR(1),
  KOD_MES INTEGER, STAC_DIAG VARCHAR(10),
  NOZOLOG1 VARCHAR(250), VOZ1 CHAR(1), UR_G1 CHAR(1), UR_R1 CHAR(1), UR_K1 CHAR(1), MES_ACC1 INTEGER, ACCOMP1 VARCHAR(10),
  NOZOLOG2 VARCHAR(250), VOZ2 CHAR(1), UR_G2 CHAR(1), UR_R2 CHAR(1), UR_K2 CHAR(1), MES_ACC2 INTEGER, ACCOMP2 VARCHAR(10),
  NOZOLOG3 VARCHAR(250), VOZ3 CHAR(1), UR_G3 CHAR(1), UR_R3 CHAR(1), UR_K3 CHAR(1), MES_ACC3 INTEGER, ACCOMP3 VARCHAR(10),
  DIN_STAC TIMESTAMP, DOUT_STAC TIMESTAMP, DR TIMESTAMP,
  COMP_NAME VARCHAR(80), SERIA VARCHAR(10), NUMBER VARCHAR(25),
  NAME VARCHAR(40), FATHER VARCHAR(40),
  STARTD TIMESTAMP, FINISH TIMESTAMP,
  SROK INTEGER, OPLAT INTEGER,
  OSH41 CHAR(1), OSH42 CHAR(1), ERR6 INTEGER, ERR10 INTEGER,
  ERR1 INTEGER, ERR2 INTEGER, ERR3 INTEGER, ERR4 INTEGER, ERR5 INTEGER, ERR7 INTEGER, ERR8 INTEGER, ERR9 INTEGER,
  N_MTL INTEGER, NOMIB VARCHAR(50), VMTL INTEGER)
AS
DECLARE VARIABLE S_POL INTEGER;
DECLARE VARIABLE S_AGE INTEGER;
DECLARE VARIABLE S_NUM_KARTA INTEGER;
DECLARE VARIABLE S_DOKUMENT INTEGER;
DECLARE VARIABLE S_DSER VARCHAR(20);
DECLARE VARIABLE S_DNUM VARCHAR(20);
DECLARE VARIABLE S_SRES INTEGER;
DECLARE VARIABLE S_SISHOD INTEGER;
DECLARE VARIABLE S_OUT DATE;
DECLARE VARIABLE M_KOD_TEXT VARCHAR(20);
DECLARE VARIABLE M_MES1 VARCHAR(20);
DECLARE VARIABLE M_MES2 VARCHAR(20);
DECLARE VARIABLE M_MES3 VARCHAR(20);
DECLARE VARIABLE M_PR_OMS INTEGER;
DECLARE VARIABLE M_PROFILE INTEGER;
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
DECLARE VARIABLE CUR_STAY INTEGER;
DECLARE VARIABLE V_FIRST_NOM INTEGER;
DECLARE VARIABLE V_LAST_NOM INTEGER;
DECLARE VARIABLE V_UROV VARCHAR(1);
DECLARE VARIABLE V_CNT INTEGER;
DECLARE VARIABLE V_CNT2 INTEGER;
DECLARE VARIABLE V_MIN INTEGER;
DECLARE VARIABLE V_MAX INTEGER;
DECLARE VARIABLE V_DATE DATE;
DECLARE VARIABLE V_DATE2 DATE;
DECLARE VARIABLE V_N INTEGER;
DECLARE VARIABLE E1 CHAR(1);
DECLARE VARIABLE E2 CHAR(1);
DECLARE VARIABLE E3 CHAR(1);
DECLARE VARIABLE E4 CHAR(1);
DECLARE VARIABLE V_GRP SMALLINT;
BEGIN
  CUR_STAY = NULL;
  SELECT l.urov FROM lpu l WHERE l.id = :P_LPU INTO :V_UROV;
  FOR SELECT s.id_ill, s.family, s.name, s.father, s.dr, s.pol, s.vozrast, s.nomib, s.num_karta,
             s.in_stac, s.out_stac, s.raion, s.seria, s.number, s.dokument, s.d_seria, s.d_nomber,
             s.sres_lechen, s.sishod_lece,
             m.nom_mtl, m.oplat, m.vidmtl, m.startd, m.finish, m.kod_mes, m.stac_diag, m.profile, m.pr_oms,
             m.kod_mes_it, m.kash_mes, m.stan_obsl, m.stan_lecen, m.res_lechen, m.ishod_lece, m.kuracia,
             m.extren, m.intensiv, m.interrupt, m.accomp1, m.accomp2, m.accomp3, m.mes_acc1, m.mes_acc2, m.mes_acc3
        FROM stacion s JOIN mtl m ON m.id_ill = s.id_ill
       WHERE s.repn = :P_REPN
       ORDER BY s.id_ill, m.nom_mtl, m.id
        INTO :ID_ILL, :FAMILY, :NAME, :FATHER, :DR, :S_POL, :S_AGE, :NOMIB, :S_NUM_KARTA,
             :DIN_STAC, :DOUT_STAC, :RAION, :SERIA, :NUMBER, :S_DOKUMENT, :S_DSER, :S_DNUM,
             :S_SRES, :S_SISHOD,
             :N_MTL, :OPLAT, :VMTL, :STARTD, :FINISH, :M_KOD_TEXT, :STAC_DIAG, :M_PROFILE, :M_PR_OMS,
             :M_KOD_MES_IT, :M_KASH_MES, :M_STAN_OBSL, :M_STAN_LECEN, :M_RES, :M_ISHOD, :M_KURACIA,
             :M_EXTREN, :M_INTENSIV, :M_INTERRUPT, :ACCOMP1, :ACCOMP2, :ACCOMP3, :M_MES1, :M_MES2, :M_MES3
  DO
  BEGIN
    S_OUT = CAST(DOUT_STAC AS DATE);
    RAION = COALESCE(RAION, '');
    SERIA = COALESCE(SERIA, '');
    NUMBER = COALESCE(NUMBER, '');
    STAC_DIAG = TRIM(COALESCE(STAC_DIAG, ''));
    ACCOMP1 = TRIM(COALESCE(ACCOMP1, ''));
    ACCOMP2 = TRIM(COALESCE(ACCOMP2, ''));
    ACCOMP3 = TRIM(COALESCE(ACCOMP3, ''));
    COMP_NAME = '';
    IF (S_AGE IS NULL AND DR IS NOT NULL AND DIN_STAC IS NOT NULL) THEN
      S_AGE = EXTRACT(YEAR FROM DIN_STAC) - EXTRACT(YEAR FROM DR)
            - IIF(EXTRACT(MONTH FROM DIN_STAC) * 100 + EXTRACT(DAY FROM DIN_STAC)
                  < EXTRACT(MONTH FROM DR) * 100 + EXTRACT(DAY FROM DR), 1, 0);
    -- the patient's age group as a standard's code carries it in its fourth character:
    -- 1 adult (18 and over at admission), 2 child
    VOZ = IIF(COALESCE(S_AGE, 18) >= 18, '1', '2');
    VOZ1 = VOZ; VOZ2 = VOZ; VOZ3 = VOZ;

    /* facts of the stay, worked out on its first record */
    IF (CUR_STAY IS DISTINCT FROM ID_ILL) THEN
    BEGIN
      CUR_STAY = ID_ILL;
      SELECT COUNT(*) FROM mtl m2 WHERE m2.id_ill = :ID_ILL AND m2.oplat = 2 INTO :KOL;
      SELECT MIN(m2.nom_mtl), MAX(m2.nom_mtl) FROM mtl m2 WHERE m2.id_ill = :ID_ILL AND m2.vidmtl = 0
        INTO :V_FIRST_NOM, :V_LAST_NOM;
      OSH17 = CHK_FIELD_CODE('DOKUMENT', COALESCE(S_DOKUMENT, 0));
      OSH18 = IIF(COALESCE(S_POL, 0) IN (1, 2), '0', '1');
      OSH19 = IIF(DR IS NULL OR CAST(DR AS DATE) = DATE '1899-12-30', '1', '0');
      OSH27 = IIF(TRIM(SERIA) = '' AND TRIM(NUMBER) = '' AND TRIM(COALESCE(S_DSER, '')) = ''
                  AND TRIM(COALESCE(S_DNUM, '')) = '', '1', '0');
      -- numbering of the stay's records: 1, 2, ... without gaps or repeats
      SELECT COUNT(*), COUNT(DISTINCT m2.nom_mtl), MIN(m2.nom_mtl), MAX(m2.nom_mtl) FROM mtl m2
       WHERE m2.id_ill = :ID_ILL INTO :V_CNT, :V_CNT2, :V_MIN, :V_MAX;
      OSH37 = IIF(V_CNT <> V_CNT2 OR V_MIN IS DISTINCT FROM 1 OR V_MAX IS DISTINCT FROM V_CNT, '1', '0');
      -- no record closes the stay (none ends on the discharge date)
      OSH14 = IIF(EXISTS (SELECT 1 FROM mtl m2 WHERE m2.id_ill = :ID_ILL AND m2.vidmtl = 0
                            AND m2.finish = :S_OUT), '0', '1');
      ERR1 = IIF(COALESCE(S_NUM_KARTA, 0) <= 0, 1, 0);
    END

    KOD_MES = BUDGET_CODE(M_KOD_TEXT);
    MES_ACC1 = BUDGET_CODE(M_MES1);
    MES_ACC2 = BUDGET_CODE(M_MES2);
    MES_ACC3 = BUDGET_CODE(M_MES3);

    -- the standards of the main and the accompanying diseases valid on the discharge date
    NOZOLOG = ''; UR_G = ''; UR_R = ''; UR_K = ''; SROK = 0;
    IF (KOD_MES <> 0) THEN
      SELECT FIRST 1 COALESCE(x.nozolog, ''), COALESCE(x.ur_g, ''), COALESCE(x.ur_r, ''), COALESCE(x.ur_k, ''),
             COALESCE(x.srok, 0)
        FROM mes x WHERE x.kod = CAST(:KOD_MES AS VARCHAR(20)) AND x.datefrom <= :S_OUT AND (x.dateto >= :S_OUT OR x.dateto IS NULL)
        INTO :NOZOLOG, :UR_G, :UR_R, :UR_K, :SROK;
    NOZOLOG1 = ''; UR_G1 = ''; UR_R1 = ''; UR_K1 = '';
    IF (MES_ACC1 <> 0) THEN
      SELECT FIRST 1 COALESCE(x.nozolog, ''), COALESCE(x.ur_g, ''), COALESCE(x.ur_r, ''), COALESCE(x.ur_k, '')
        FROM mes x WHERE x.kod = CAST(:MES_ACC1 AS VARCHAR(20)) AND x.datefrom <= :S_OUT AND (x.dateto >= :S_OUT OR x.dateto IS NULL)
        INTO :NOZOLOG1, :UR_G1, :UR_R1, :UR_K1;
    NOZOLOG2 = ''; UR_G2 = ''; UR_R2 = ''; UR_K2 = '';
    IF (MES_ACC2 <> 0) THEN
      SELECT FIRST 1 COALESCE(x.nozolog, ''), COALESCE(x.ur_g, ''), COALESCE(x.ur_r, ''), COALESCE(x.ur_k, '')
        FROM mes x WHERE x.kod = CAST(:MES_ACC2 AS VARCHAR(20)) AND x.datefrom <= :S_OUT AND (x.dateto >= :S_OUT OR x.dateto IS NULL)
        INTO :NOZOLOG2, :UR_G2, :UR_R2, :UR_K2;
    NOZOLOG3 = ''; UR_G3 = ''; UR_R3 = ''; UR_K3 = '';
    IF (MES_ACC3 <> 0) THEN
      SELECT FIRST 1 COALESCE(x.nozolog, ''), COALESCE(x.ur_g, ''), COALESCE(x.ur_r, ''), COALESCE(x.ur_k, '')
        FROM mes x WHERE x.kod = CAST(:MES_ACC3 AS VARCHAR(20)) AND x.datefrom <= :S_OUT AND (x.dateto >= :S_OUT OR x.dateto IS NULL)
        INTO :NOZOLOG3, :UR_G3, :UR_R3, :UR_K3;

    /* the treatment record */
    OSH1 = IIF(COALESCE(N_MTL, 0) < 1, '1', '0');
    OSH2 = CHK_FIELD_CODE('STAN_OBSL', M_STAN_OBSL);
    OSH3 = CHK_FIELD_CODE('STAN_LECEN', M_STAN_LECEN);
    OSH4 = CHK_FIELD_CODE('KASH_MES', M_KASH_MES);
    OSH5 = IIF(COALESCE(M_RES, 0) <> 0 AND NOT EXISTS (SELECT 1 FROM res_lecen x WHERE x.mykey = :M_RES), '1', '0');
    OSH6 = IIF(COALESCE(M_ISHOD, 0) <> 0, CHK_FIELD_CODE('ISHOD_LECE', M_ISHOD), '0');
    OSH7 = CHK_FIELD_CODE('KURACIA', M_KURACIA);
    OSH8 = CHK_FIELD_CODE('EXTREN', M_EXTREN);
    OSH9 = '0';
    OSH10 = CHK_FIELD_CODE('INTERRUPT', M_INTERRUPT);
    OSH11 = IIF(COALESCE(M_PROFILE, 0) = 0, '1', '0');
    OSH12 = IIF(STAC_DIAG = '', '1', '0');
    OSH13 = IIF(M_INTENSIV IS NULL, '1', '0');
    OSH15 = IIF(COALESCE(M_RES, 0) = 0, '1', '0');
    OSH16 = IIF(COALESCE(M_ISHOD, 0) = 0, '1', '0');
    OSH20 = '0'; OSH25 = '0'; OSH26 = '0'; OSH41 = '0'; OSH42 = '0';

    -- accompanying diagnoses that do not fit the patient's sex
    EXECUTE PROCEDURE CHK_DIAG(:ACCOMP1, :S_POL, :S_AGE) RETURNING_VALUES :E1, :E2, :OSH22_3, :E4, :V_GRP;
    EXECUTE PROCEDURE CHK_DIAG(:ACCOMP2, :S_POL, :S_AGE) RETURNING_VALUES :E1, :E2, :OSH23_3, :E4, :V_GRP;
    EXECUTE PROCEDURE CHK_DIAG(:ACCOMP3, :S_POL, :S_AGE) RETURNING_VALUES :E1, :E2, :OSH24_3, :E4, :V_GRP;

    -- no budget licence (MZ 2 or 3) for the record's care profile valid on its last day
    V_DATE = COALESCE(CAST(FINISH AS DATE), S_OUT);
    OSH32 = IIF(EXISTS (SELECT 1 FROM pass_lpu pl
                         WHERE pl.lpu_code = :P_LPU AND pl.tip_stac = :P_TIP_STAC AND pl.prof_code = :M_PR_OMS
                           AND pl.mz IN (2, 3)
                           AND (pl.date_beg IS NULL OR pl.date_beg <= :V_DATE)
                           AND (pl.date_end IS NULL OR pl.date_end >= :V_DATE)), '0', '1');

    -- more accompanying diseases with a standard of their own than the institution's level allows
    V_N = IIF(MES_ACC1 <> 0 AND ACCOMP1 <> '', 1, 0) + IIF(MES_ACC2 <> 0 AND ACCOMP2 <> '', 1, 0)
        + IIF(MES_ACC3 <> 0 AND ACCOMP3 <> '', 1, 0);
    OSH33 = IIF(V_UROV IN ('Г', 'Р') AND V_N > 1, '1', '0');

    -- result and outcome of the stay card against its last record
    OSH34 = '0'; OSH35 = '0';
    IF (N_MTL = V_LAST_NOM) THEN
    BEGIN
      OSH34 = IIF(M_RES IS DISTINCT FROM S_SRES, '1', '0');
      OSH35 = IIF(M_ISHOD IS DISTINCT FROM S_SISHOD, '1', '0');
    END
    -- record dates outside the stay, or the first record not beginning on admission
    OSH36 = IIF(STARTD < DIN_STAC OR FINISH > DOUT_STAC OR (N_MTL = V_FIRST_NOM AND STARTD <> DIN_STAC), '1', '0');
    -- the previous record does not end on the day this one begins
    OSH38 = '0';
    IF (N_MTL > V_FIRST_NOM) THEN
    BEGIN
      V_DATE2 = NULL;
      SELECT FIRST 1 m2.finish FROM mtl m2
       WHERE m2.id_ill = :ID_ILL AND m2.vidmtl = 0 AND m2.nom_mtl < :N_MTL
       ORDER BY m2.nom_mtl DESC INTO :V_DATE2;
      OSH38 = IIF(V_DATE2 IS DISTINCT FROM CAST(STARTD AS DATE), '1', '0');
    END
    -- intensive-care days without an intensive-care standard, and more days than it allows
    OSH39 = IIF(COALESCE(M_INTENSIV, 0) > 0 AND TRIM(COALESCE(M_KOD_MES_IT, '')) IN ('', '0'), '1', '0');
    OSH40 = IIF(COALESCE(M_INTENSIV, 0) > 0 AND EXISTS (
                  SELECT 1 FROM mes_it x WHERE CAST(x.kod AS VARCHAR(20)) = TRIM(:M_KOD_MES_IT)
                     AND x.datefrom <= :S_OUT AND (x.dateto >= :S_OUT OR x.dateto IS NULL)
                     AND x.srok < :M_INTENSIV), '1', '0');

    ERR2 = IIF(COALESCE(N_MTL, 0) <= 0, 1, 0);
    -- therapeutic leaves of the record: without a first or a last day, outside the record
    ERR3 = IIF(EXISTS (SELECT 1 FROM otpusk o WHERE o.id_ill = :ID_ILL AND o.nom_mtl = :N_MTL
                         AND (o.nach IS NULL OR o.nach = DATE '1899-12-30')), 1, 0);
    ERR4 = IIF(EXISTS (SELECT 1 FROM otpusk o WHERE o.id_ill = :ID_ILL AND o.nom_mtl = :N_MTL
                         AND (o.kon IS NULL OR o.kon = DATE '1899-12-30')), 1, 0);
    ERR5 = IIF(EXISTS (SELECT 1 FROM otpusk o WHERE o.id_ill = :ID_ILL AND o.nom_mtl = :N_MTL
                         AND o.nach IS NOT NULL AND o.nach <> DATE '1899-12-30'
                         AND o.kon IS NOT NULL AND o.kon <> DATE '1899-12-30'
                         AND (o.nach < CAST(:STARTD AS DATE) OR o.kon > CAST(:FINISH AS DATE) OR o.nach > o.kon)), 1, 0);
    ERR6 = 0; ERR10 = 0;
    -- the main diagnosis: unknown code, not paid by the budget, not fitting the age
    ERR7 = 0; ERR8 = 0; ERR9 = 0;
    IF (STAC_DIAG <> '') THEN
    BEGIN
      EXECUTE PROCEDURE CHK_DIAG(:STAC_DIAG, :S_POL, :S_AGE) RETURNING_VALUES :E1, :E2, :E3, :E4, :V_GRP;
      ERR7 = IIF(E1 = '1', 1, 0);
      ERR9 = IIF(E4 = '1', 1, 0);
      ERR8 = IIF(EXISTS (SELECT 1 FROM budget_mkb) AND NOT EXISTS (
                   SELECT 1 FROM budget_mkb b WHERE UPPER(:STAC_DIAG) STARTING WITH TRIM(b.mkb)), 1, 0);
    END
    SUSPEND;
  END
END^

SET TERM ; ^
