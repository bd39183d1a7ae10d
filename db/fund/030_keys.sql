-- New keys: report numbers, stay ids and treatment-record ids.

CREATE SEQUENCE GEN_REPN;
CREATE SEQUENCE GEN_ID_ILL;
CREATE SEQUENCE GEN_MTL_ID;
