-- A person's stay of given dates: the search of repeated cases reads that stay's rows only, not
-- every stay of the person.
CREATE INDEX STACION_PERSON_STAY ON STACION (FAMILY, NAME, FATHER, DR, IN_STAC, OUT_STAC);
