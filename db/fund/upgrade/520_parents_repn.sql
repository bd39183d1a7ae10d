-- The newborns of a report are numbered from its own representatives.
CREATE INDEX PARENTS_REPN ON PARENTS (REPN);
