-- The texts of the functions, procedures and triggers the database has: one row per file of
-- db/fund/functions, procedures and triggers, with the digest of the text it was made from.
CREATE TABLE DB_ROUTINES (
  NAME    VARCHAR(100) NOT NULL PRIMARY KEY,
  DIGEST  CHAR(32) NOT NULL,
  APPLIED TIMESTAMP
);
