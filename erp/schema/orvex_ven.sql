-- ORVEX_VEN: sales (label and export layouts).

CREATE TABLE ORVEX_VEN.LAYOUT_EXP (
    ID_LAYOUT_EXP   NUMBER PRIMARY KEY,
    DESCRICAO       VARCHAR2(100),
    DATA_UTILIZACAO DATE -- 'YYYY-MM-DD HH:MM:SS', stamped by the layout package on each use
);
