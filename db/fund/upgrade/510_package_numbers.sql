-- The package and account numbers a forming run gives: one row per XML_FILES row it writes.
-- The keys let one run only take a number of an institution, recipient and period; the row goes
-- with its XML_FILES row.
CREATE TABLE XML_NUMBERS (
  XML_FILE_ID INTEGER NOT NULL PRIMARY KEY REFERENCES XML_FILES (ID) ON DELETE CASCADE,
  LPU_MCOD    INTEGER NOT NULL,
  SMO_MCOD    INTEGER NOT NULL,
  DATE_BEG    DATE NOT NULL,
  NUM         INTEGER NOT NULL,
  NSCHET      VARCHAR(30) NOT NULL,
  CONSTRAINT XML_NUMBERS_NUM UNIQUE (LPU_MCOD, SMO_MCOD, DATE_BEG, NUM),
  CONSTRAINT XML_NUMBERS_NSCHET UNIQUE (LPU_MCOD, SMO_MCOD, DATE_BEG, NSCHET)
);
