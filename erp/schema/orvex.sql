-- ORVEX: the ERP's general schema (session values, configuration, error wording, user companies).

CREATE TABLE ORVEX.ORVEX_SESSION (
    NAME    VARCHAR2(100) NOT NULL,
    C_VALUE VARCHAR2(4000),
    N_VALUE NUMBER
);

CREATE INDEX ORVEX.IX_ORVEX_SESSION_NAME ON ORVEX_SESSION (NAME);

CREATE TABLE ORVEX.CONFIG_ORVEX (
    UTILIZA_RENDIMENTO NUMBER DEFAULT 0
);

-- The ERP always has its one configuration row.
INSERT INTO ORVEX.CONFIG_ORVEX (UTILIZA_RENDIMENTO) VALUES (0);

-- Scratch rows for long IN lists: a query joins on CHAVE instead of building a huge literal list.
CREATE TABLE ORVEX.CLAUSULA_IN (
    CHAVE    NUMBER NOT NULL,
    NUMERO   NUMBER,
    DATA     DATE,
    CARACTER VARCHAR2(4000)
);

CREATE INDEX ORVEX.IX_CLAUSULA_IN_CHAVE ON CLAUSULA_IN (CHAVE);

-- Operator wording for technical messages: the lowest ID whose TRECHO occurs in the message wins.
CREATE TABLE ORVEX.ERRO_TRADUCAO (
    ID       INTEGER PRIMARY KEY,
    TRECHO   TEXT NOT NULL,
    MENSAGEM TEXT NOT NULL
);

CREATE TABLE ORVEX.USUARIO_EMPRESA (
    USUARIO        VARCHAR2(30) NOT NULL,
    CODIGO_EMPRESA NUMBER NOT NULL,
    PRIMARY KEY (USUARIO, CODIGO_EMPRESA)
);

-- Companies the session's user may work for; follows erp_user() like the ERP's view follows USER.
CREATE VIEW ORVEX.EMPRESAS_PERMITIDAS AS
    SELECT CODIGO_EMPRESA FROM USUARIO_EMPRESA WHERE USUARIO = erp_user();
