-- Demo institutions with their report folders and registry codes.

INSERT INTO LPU (ID, NAME, FNAME, DIR, DIRDN, DIRDOM, DIRDNST, UROV, GS, INN, KPP, OKPO, BANK, P_C, BIKBANK, ADR, GL_VR, GL_BX, ONECHANEL, FED_LPU)
VALUES (1, 'ГБУЗ Областная клиническая больница', 'Государственное бюджетное учреждение здравоохранения "Областная клиническая больница"',
        'OKB', 'OKB_DN', 'OKB_DOM', 'OKB_DNST', 'К', 'g', '3728012345', '370201001', '01234567', 'Отделение Иваново', '40601810000003000001', '042406001',
        'г. Иваново, ул. Любимова, 1', 'Петров П.П.', 'Сидорова С.С.', 0, 0);
INSERT INTO LPU (ID, NAME, FNAME, DIR, DIRDN, DIRDOM, DIRDNST, UROV, GS, INN, KPP, OKPO, BANK, P_C, BIKBANK, ADR, GL_VR, GL_BX, ONECHANEL, FED_LPU)
VALUES (2, 'ОБУЗ Городская клиническая больница №3', 'Областное бюджетное учреждение здравоохранения "Городская клиническая больница №3"',
        'GKB3', 'GKB3_DN', 'GKB3_DOM', 'GKB3_DNST', 'Г', 'g', '3702012345', '370201001', '02345678', 'Отделение Иваново', '40601810000003000002', '042406001',
        'г. Иваново, ул. Постышева, 57', 'Иванов И.И.', 'Кузнецова К.К.', 1, 0);
INSERT INTO LPU (ID, NAME, FNAME, DIR, DIRDN, DIRDOM, DIRDNST, UROV, GS, INN, KPP, OKPO, BANK, P_C, BIKBANK, ADR, GL_VR, GL_BX, ONECHANEL, FED_LPU)
VALUES (3, 'ОБУЗ Кинешемская ЦРБ', 'Областное бюджетное учреждение здравоохранения "Кинешемская центральная районная больница"',
        'KCRB', 'KCRB_DN', 'KCRB_DOM', 'KCRB_DNST', 'Р', 's', '3703012345', '370301001', '03456789', 'Отделение Иваново', '40601810000003000003', '042406001',
        'г. Кинешма, ул. Гагарина, 2', 'Смирнов С.С.', 'Орлова О.О.', 0, 0);
INSERT INTO LPU (ID, NAME, FNAME, DIR, DIRDN, DIRDOM, DIRDNST, UROV, GS, INN, KPP, OKPO, BANK, P_C, BIKBANK, ADR, GL_VR, GL_BX, ONECHANEL, FED_LPU)
VALUES (25, 'ОБУЗ Родильный дом №1', 'Областное бюджетное учреждение здравоохранения "Родильный дом №1"',
        'RD1', 'RD1_DN', 'RD1_DOM', 'RD1_DNST', 'Г', 'g', '3702054321', '370201001', '04567890', 'Отделение Иваново', '40601810000003000025', '042406001',
        'г. Иваново, ул. Советская, 10', 'Волков В.В.', 'Зайцева З.З.', 0, 0);

INSERT INTO LPU_MCOD (LPU_ID, MCOD) VALUES (1, '370001');
INSERT INTO LPU_MCOD (LPU_ID, MCOD) VALUES (2, '370002');
INSERT INTO LPU_MCOD (LPU_ID, MCOD) VALUES (3, '370003');
INSERT INTO LPU_MCOD (LPU_ID, MCOD) VALUES (25, '370025');

-- Each institution's folder in the transport outbox (OutboxPath) for the batch upload.
UPDATE LPU SET UPLOAD_DIR = TRIM(DIR) || '\';
