-- The upgrade files of db/fund/upgrade whose changes the database has: written by
-- "vornak_dbinit --upgrade" after each file it applies, with the digest of the file's text, and
-- here, without a digest, for the files whose changes the scripts of this folder hold already.
-- The program refuses a database without the row of the last upgrade file.
CREATE TABLE DB_UPGRADES (
  NAME    VARCHAR(100) NOT NULL PRIMARY KEY,
  DIGEST  CHAR(32),
  APPLIED TIMESTAMP
);

INSERT INTO DB_UPGRADES (NAME) VALUES ('510_package_numbers.sql');
INSERT INTO DB_UPGRADES (NAME) VALUES ('511_run_marks.sql');
INSERT INTO DB_UPGRADES (NAME) VALUES ('520_parents_repn.sql');
INSERT INTO DB_UPGRADES (NAME) VALUES ('530_reference_indexes.sql');
INSERT INTO DB_UPGRADES (NAME) VALUES ('560_upgrade_record.sql');
INSERT INTO DB_UPGRADES (NAME) VALUES ('570_run_mark_reports.sql');
INSERT INTO DB_UPGRADES (NAME) VALUES ('615_routine_record.sql');
INSERT INTO DB_UPGRADES (NAME) VALUES ('620_stacion_person_stay.sql');

-- The texts of the functions, procedures and triggers the database has: one row per file of
-- db/fund/functions, procedures and triggers (run after the scripts of this folder, and by
-- "vornak_dbinit --upgrade" when its text changed), with the digest of the text.
CREATE TABLE DB_ROUTINES (
  NAME    VARCHAR(100) NOT NULL PRIMARY KEY,
  DIGEST  CHAR(32) NOT NULL,
  APPLIED TIMESTAMP
);
