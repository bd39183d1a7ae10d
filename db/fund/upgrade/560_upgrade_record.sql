-- The upgrade files whose changes the database has: one row per file, written by
-- "vornak_dbinit --upgrade" after it applied the file, with the digest of the file's text (a file
-- listed with that digest is passed over whole next time). The program refuses a database without
-- the row of the last upgrade file.
CREATE TABLE DB_UPGRADES (
  NAME    VARCHAR(100) NOT NULL PRIMARY KEY,
  DIGEST  CHAR(32),
  APPLIED TIMESTAMP
);
