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
INSERT INTO DB_UPGRADES (NAME) VALUES ('540_check_flags_column.sql');
INSERT INTO DB_UPGRADES (NAME) VALUES ('550_check_rows.sql');
INSERT INTO DB_UPGRADES (NAME) VALUES ('560_upgrade_record.sql');
INSERT INTO DB_UPGRADES (NAME) VALUES ('570_run_mark_reports.sql');
INSERT INTO DB_UPGRADES (NAME) VALUES ('580_check_rows_sort.sql');
INSERT INTO DB_UPGRADES (NAME) VALUES ('590_check_diag_ascii.sql');
INSERT INTO DB_UPGRADES (NAME) VALUES ('600_check_diag_code.sql');
INSERT INTO DB_UPGRADES (NAME) VALUES ('610_check_rows_literals.sql');
INSERT INTO DB_UPGRADES (NAME) VALUES ('620_stacion_person_stay.sql');
