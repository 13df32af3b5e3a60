-- Main database: what Oracle keeps for itself (sequences, its clock) and what this stand-in needs to
-- know about its own files. The schema files are attached under their Oracle names.

CREATE TABLE main.ERP_SEQUENCE (
    NAME  TEXT PRIMARY KEY CHECK (NAME = upper(NAME)), -- erp_nextval() looks names up upper-cased
    VALUE INTEGER NOT NULL
);

INSERT INTO main.ERP_SEQUENCE (NAME, VALUE) VALUES
    ('ORVEX_PCP.SQ_LOTE_ENTRADA', 0),
    ('ORVEX_PCP.SQ_PRODUCAO_AUTOMATICA', 0),
    ('ORVEX_PCP.SQ_LOTE_SEPARACAO', 0),
    ('ORVEX_PCP.SQ_NUMERO_CAIXA', 0);

-- The server clock runs SHIFT_SECONDS ahead of (or behind) local time; sysdate() adds it.
CREATE TABLE main.ERP_CLOCK (
    SHIFT_SECONDS INTEGER NOT NULL
);

INSERT INTO main.ERP_CLOCK (SHIFT_SECONDS) VALUES (0);

-- A second row would make the clock ambiguous.
CREATE TRIGGER main.ERP_CLOCK_SINGLE_ROW BEFORE INSERT ON ERP_CLOCK
WHEN (SELECT count(*) FROM ERP_CLOCK) > 0
BEGIN
    SELECT RAISE(ABORT, 'ERP_CLOCK holds exactly one row');
END;

CREATE TABLE main.ERP_INFO (
    CHAVE TEXT PRIMARY KEY,
    VALOR TEXT
);

INSERT INTO main.ERP_INFO (CHAVE, VALOR) VALUES ('SCHEMA_VERSION', '1');

-- Oracle's one-row table, so that the ERP's own queries (label layouts among them) read as written.
CREATE TABLE main.DUAL (
    DUMMY TEXT NOT NULL
);

INSERT INTO main.DUAL (DUMMY) VALUES ('X');
