-- ORVEX_VEN: sales (label and export layouts).

CREATE TABLE ORVEX_VEN.LAYOUT_EXP (
    ID_LAYOUT_EXP   NUMBER PRIMARY KEY,
    DESCRICAO       VARCHAR2(100),
    DATA_UTILIZACAO DATE, -- 'YYYY-MM-DD HH:MM:SS', stamped by the layout package on each use
    ID_IDIOMA       NUMBER,
    ATIVO           NUMBER DEFAULT 1,
    PREFIXO         VARCHAR2(20),
    EXTENSAO        VARCHAR2(10),
    TIPO            VARCHAR2(1),
    SQL             CLOB,          -- the data query; its parameters come from the label job
    NOVO_LAYOUT     NUMBER,        -- 1: a ready printer template per resolution; else records and fields below
    LAYOUT_ETIQUETA        CLOB,   -- template for 203 dpi
    LAYOUT_ETIQUETA_300dpi CLOB,
    LAYOUT_ETIQUETA_600dpi CLOB
);

-- The output lines of an old-style layout, in order; FIXO = 1 is a fixed-width record.
CREATE TABLE ORVEX_VEN.LAYOUT_EXP_REGISTRO (
    ID_LAYOUT_EXP_REGISTRO NUMBER PRIMARY KEY,
    ID_LAYOUT_EXP          NUMBER NOT NULL REFERENCES LAYOUT_EXP (ID_LAYOUT_EXP),
    ORDEM                  NUMBER,
    FIXO                   NUMBER
);

-- The fields of one output line: V a column of the data query, U a column holding hexadecimal UTF-16LE
-- text, anything else constant text; formatted, padded or trimmed by the database.
CREATE TABLE ORVEX_VEN.LAYOUT_EXP_CAMPO (
    ID_LAYOUT_EXP_CAMPO    NUMBER PRIMARY KEY,
    ID_LAYOUT_EXP_REGISTRO NUMBER NOT NULL REFERENCES LAYOUT_EXP_REGISTRO (ID_LAYOUT_EXP_REGISTRO),
    ORDEM                  NUMBER,
    TIPO                   VARCHAR2(1),
    FORMATO                VARCHAR2(60),
    TAMANHO                VARCHAR2(10),
    CONTEUDO               VARCHAR2(400),
    NOME                   VARCHAR2(60),
    ELIMINA_ESPACO_VAZIO   NUMBER
);
CREATE INDEX ORVEX_VEN.IX_LAYOUT_EXP_CAMPO_REGISTRO ON LAYOUT_EXP_CAMPO (ID_LAYOUT_EXP_REGISTRO, ORDEM);

CREATE TABLE ORVEX_VEN.PRODUTO (
    CODIGO_PRODUTO              NUMBER PRIMARY KEY,
    SEQUENCIAL_PRODUTO          NUMBER NOT NULL UNIQUE,
    DESCRICAO                   VARCHAR2(100),
    TARA_PRODUCAO               NUMBER,
    CODIGO_BARRA                VARCHAR2(20),
    CODIGO_MATERIAL             NUMBER,
    ID_LINHA                    NUMBER,
    ID_GRUPO                    NUMBER,
    ID_EMBALAGEM                NUMBER,
    PERMITE_PESO_PADRAO         NUMBER DEFAULT 0,
    TIPO_PESO_PADRAO            VARCHAR2(1),
    VALIDA_PRODUCAO_PESO_PADRAO NUMBER,
    VARIACAO_PESO_PADRAO_MINIMO NUMBER,
    VARIACAO_PESO_PADRAO_MAXIMO NUMBER,
    ESPECIE_VOLUME              VARCHAR2(10),
    TIPO_CLASSIFICACAO          VARCHAR2(5),
    UTILIZA_GANCHEIRA           NUMBER,
    TARA_GANCHEIRA              NUMBER,
    TARA_CARRETILHA             NUMBER,
    QUANTIDADE_EMBALAGEM        NUMBER,
    EMBALAGEM_INDIVIDUAL        NUMBER, -- weight of each piece's own bag, kg
    EMBALAGEM_COLETIVA          NUMBER,
    PESO_LIQUIDO                NUMBER,
    PESO_BRUTO                  NUMBER,
    DIAS_VALIDADE               NUMBER,
    CALCULA_VALIDADE_SOBRE      VARCHAR2(1), -- E: from the label date, A: from the slaughter date
    EXIGE_ETIQUETA_INTERNA      NUMBER DEFAULT 0,
    PRECO_KG                    NUMBER -- the product's price per kg, for the cost of what a line gives away
);

-- Product lines, with the origin of what they make.
CREATE TABLE ORVEX_VEN.LINHA (
    ID_LINHA  NUMBER PRIMARY KEY,
    DESCRICAO VARCHAR2(60),
    ORIGEM    VARCHAR2(1)
);

CREATE TABLE ORVEX_VEN.EMBALAGEM (
    ID_EMBALAGEM               NUMBER PRIMARY KEY,
    DESCRICAO                  VARCHAR2(60),
    PESO                       NUMBER,
    UTILIZA_EMBALAGEM_PLASTICA NUMBER DEFAULT 0,
    PESO_EMBALAGEM_PLASTICA    NUMBER
);

CREATE TABLE ORVEX_VEN.ORDEM_VENDA (
    ID_ORDEM_VENDA   NUMBER PRIMARY KEY,
    ID_DESTINO_ABATE NUMBER
);
