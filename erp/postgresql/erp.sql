-- The ERP's stored code on PostgreSQL: what the SQLite extension gives a SQLite connection. Tables come
-- from the shared schema scripts; this file holds the functions, the views and what differs.
--
-- A package member ORVEX_PCP.PKG_X.MEMBER is the function orvex_pcp.pkg_x_member. A session's state
-- (company, national settings) lives in the connection's own settings, as an Oracle package's variables
-- live in its session.

-- ---- Oracle's one-row table, its clock and the stand-in's own ------------------------------------------

-- A second row would make the clock ambiguous.
CREATE UNIQUE INDEX erp_clock_single_row ON erp.erp_clock ((true));

-- The server's time to the second (Oracle's SYSDATE), shifted by the test clock. The moment of the call,
-- not of the transaction's start, as on Oracle. It runs with its owner's rights: the ERP's logins may
-- not read the clock table, let alone shift it.
CREATE FUNCTION orvex.sysdate() RETURNS timestamp(0) LANGUAGE sql VOLATILE
SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    SELECT date_trunc('second', clock_timestamp()::timestamp
           + make_interval(secs => COALESCE((SELECT shift_seconds FROM erp.erp_clock LIMIT 1), 0)))::timestamp(0)
$$;

-- ---- session ------------------------------------------------------------------------------------------

-- With its owner's rights: a login has no rights on the session tables themselves, only on its own rows
-- through the views below.
CREATE FUNCTION orvex.set_nls_parameters() RETURNS void LANGUAGE plpgsql
SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    PERFORM set_config('orvex.nls', '1', false);
    -- A new session starts without the session rows of a finished one whose process number it reuses,
    -- and takes away those of sessions that are gone.
    DELETE FROM orvex.clausula_in_sessao
     WHERE sessao = pg_backend_pid() OR sessao NOT IN (SELECT pid FROM pg_stat_activity WHERE pid IS NOT NULL);
    DELETE FROM orvex.orvex_session_sessao
     WHERE sessao = pg_backend_pid() OR sessao NOT IN (SELECT pid FROM pg_stat_activity WHERE pid IS NOT NULL);
END
$$;

CREATE FUNCTION erp.erp_nls_prepared() RETURNS integer LANGUAGE sql STABLE AS $$
    SELECT CASE WHEN current_setting('orvex.nls', true) = '1' THEN 1 ELSE 0 END
$$;

-- The server role that stands for the ERP's role ORVEX_USER in this database. Roles belong to the whole
-- server, so each database has its own; erp-db names it when it makes the roles.
CREATE FUNCTION erp.erp_station_role() RETURNS name LANGUAGE sql IMMUTABLE AS $$
    SELECT NULL::name
$$;

CREATE FUNCTION erp.erp_role_enabled() RETURNS integer LANGUAGE sql STABLE AS $$
    SELECT CASE WHEN current_user = erp.erp_station_role() THEN 1 ELSE 0 END
$$;

-- Oracle's SET ROLE ORVEX_USER: the session takes this database's role. PostgreSQL asks no password for
-- it; being a member is what counts.
CREATE FUNCTION erp.erp_set_role(p_role text) RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    IF p_role IS NULL OR upper(p_role) <> 'ORVEX_USER' OR erp.erp_station_role() IS NULL THEN
        RAISE EXCEPTION 'role "%" does not exist', p_role USING ERRCODE = 'undefined_object';
    END IF;
    PERFORM set_config('role', erp.erp_station_role(), false);
END
$$;

CREATE FUNCTION orvex.pkg_orvex_set_empresa(p_empresa numeric) RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    IF p_empresa <> trunc(p_empresa) THEN
        RAISE EXCEPTION 'ORA-06502: PL/SQL: numeric or value error';
    END IF;
    PERFORM set_config('orvex.empresa', COALESCE(trunc(p_empresa)::text, ''), false);
END
$$;

CREATE FUNCTION orvex.pkg_orvex_get_empresa() RETURNS numeric LANGUAGE sql STABLE AS $$
    SELECT NULLIF(current_setting('orvex.empresa', true), '')::numeric
$$;

-- Companies the session's user may work for; follows the login like the ERP's view follows USER.
CREATE VIEW orvex.empresas_permitidas AS
    SELECT codigo_empresa FROM orvex.usuario_empresa WHERE usuario = upper(session_user);

-- Rows that only their own session sees (Oracle keeps them in session-private tables): a session writes
-- and reads them through the view, which is updatable, and new rows take the session's number.
ALTER TABLE orvex.clausula_in_sessao ALTER COLUMN sessao SET DEFAULT pg_backend_pid();
CREATE VIEW orvex.clausula_in AS
    SELECT chave, numero, data, caracter FROM orvex.clausula_in_sessao WHERE sessao = pg_backend_pid();

ALTER TABLE orvex.orvex_session_sessao ALTER COLUMN sessao SET DEFAULT pg_backend_pid();
CREATE VIEW orvex.orvex_session AS
    SELECT name, c_value, n_value FROM orvex.orvex_session_sessao WHERE sessao = pg_backend_pid();

-- ---- packages -----------------------------------------------------------------------------------------

-- Procedures that write run with their owner's rights, as an Oracle package does: a login may call them
-- without holding the rights on what they write.

-- The lowest ID whose excerpt occurs in the message gives the operator's wording; otherwise the message.
CREATE FUNCTION orvex.pkg_erro_mensagem_erro(p_mensagem text) RETURNS text LANGUAGE sql STABLE AS $$
    SELECT COALESCE((SELECT mensagem FROM orvex.erro_traducao
                      WHERE trecho <> '' AND strpos(p_mensagem, trecho) > 0 ORDER BY id LIMIT 1), p_mensagem)
$$;

CREATE FUNCTION orvex_ven.pkg_layout_exp_setar_data_utilizacao(p_id_layout_exp numeric) RETURNS void
LANGUAGE sql
SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    UPDATE orvex_ven.layout_exp SET data_utilizacao = orvex.sysdate() WHERE id_layout_exp = p_id_layout_exp
$$;

CREATE FUNCTION orvex_pcp.pkg_parametro_balanca_item_setar_porta_serial_balanca(p_id numeric, p_porta text)
RETURNS void LANGUAGE sql
SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    UPDATE orvex_pcp.parametro_balanca_item SET porta = p_porta WHERE id_parametro_balanca_item = p_id
$$;

-- The accounting run leaves what it could not post in INCONSISTENCIA_CONTABIL_PENDENTE; recording copies
-- that into the table the review window reads, and clearing empties what the run left.
CREATE FUNCTION orvex_fis.pkg_inconsistencia_contabil_grava_inconsistencia() RETURNS void LANGUAGE sql
SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    INSERT INTO orvex_fis.inconsistencia_contabilizacao
           (codigo_empresa, data, chave, especie, documento, descricao_erro)
    SELECT codigo_empresa, data, chave, especie, documento, descricao_erro
      FROM orvex_fis.inconsistencia_contabil_pendente
$$;

CREATE FUNCTION orvex_fis.pkg_inconsistencia_contabil_zera_inconsistencia() RETURNS void LANGUAGE sql
SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    DELETE FROM orvex_fis.inconsistencia_contabil_pendente
$$;

-- 1 when the order may be shown to the line's current shift, 0 when it is hidden from it.
CREATE FUNCTION orvex_pcp.pkg_linha_producao_visualizaopturno(p_id_tabela_pcp numeric, p_id_linha numeric,
                                                              p_tipo text) RETURNS numeric
LANGUAGE sql STABLE AS $$
    SELECT CASE WHEN EXISTS (SELECT 1 FROM orvex_pcp.op_oculta_turno
                              WHERE id_tabela_pcp = p_id_tabela_pcp AND id_linha_producao = p_id_linha)
                THEN 0 ELSE 1 END::numeric
$$;

-- "Iniciada" once the order has a start in its history.
CREATE FUNCTION orvex_pcp.pkg_historico_horas_tabela_pcp_situacao_tabela_pcp(p_id_tabela_pcp numeric)
RETURNS text LANGUAGE sql STABLE AS $$
    SELECT CASE WHEN EXISTS (SELECT 1 FROM orvex_pcp.historico_horas_tabela_pcp
                              WHERE id_tabela_pcp = p_id_tabela_pcp AND data_inicio IS NOT NULL)
                THEN 'Iniciada' ELSE 'Não Iniciada' END
$$;

-- The state of the order's latest history entry: A running, S stopped.
CREATE FUNCTION orvex_pcp.pkg_historico_horas_tabela_pcp_situacao_historico(p_id_tabela_pcp numeric)
RETURNS text LANGUAGE sql STABLE AS $$
    SELECT situacao FROM orvex_pcp.historico_horas_tabela_pcp
     WHERE id_tabela_pcp = p_id_tabela_pcp ORDER BY id_historico DESC LIMIT 1
$$;

-- Gross packaging weight of a box of the product, kg: the box, one bag per piece, and the order's tare.
CREATE FUNCTION orvex_ven.peso_bruto_produto(p_produto numeric, p_zero numeric, p_pecas numeric, p_um numeric,
                                             p_tara numeric) RETURNS numeric
LANGUAGE sql STABLE AS $$
    SELECT COALESCE(e.peso, 0) + COALESCE(p_pecas, 0) * COALESCE(p.embalagem_individual, 0) + COALESCE(p_tara, 0)
      FROM orvex_ven.produto p LEFT JOIN orvex_ven.embalagem e ON e.id_embalagem = p.id_embalagem
     WHERE p.sequencial_produto = p_produto
$$;

-- The lot's label text: the lot format with {DATA} (ddmmyy), {PRODUTO} and {LOTE} filled in; without a
-- format, product, day and lot number joined by dashes.
CREATE FUNCTION orvex_pcp.pkg_lote_separacao_etiqueta_lote(p_dia timestamp, p_produto numeric, p_lote numeric,
                                                           p_formato text) RETURNS text
LANGUAGE sql STABLE AS $$
    SELECT CASE WHEN p_formato IS NULL OR p_formato = ''
                THEN p_produto || '-' || to_char(p_dia, 'DDMMYY') || '-' || p_lote
                ELSE replace(replace(replace(p_formato, '{DATA}', to_char(p_dia, 'DDMMYY')),
                                     '{PRODUTO}', p_produto::text), '{LOTE}', p_lote::text) END
$$;

-- ---- built-ins that label layouts use ---------------------------------------------------------------------

-- Oracle's UTL_I18N.STRING_TO_RAW for the character sets layouts name: UTF-16 little-endian (how
-- printers take Unicode text) and UTF-8.
CREATE FUNCTION erp.utf16le_hex(p_unidade integer) RETURNS text LANGUAGE sql IMMUTABLE AS $$
    SELECT lpad(to_hex(p_unidade % 256), 2, '0') || lpad(to_hex(p_unidade / 256), 2, '0')
$$;

CREATE FUNCTION erp.utl_i18n_string_to_raw(p_texto text, p_charset text) RETURNS bytea
LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
    IF p_texto IS NULL THEN
        RETURN NULL;
    ELSIF upper(p_charset) IN ('AL32UTF8', 'UTF8') THEN
        RETURN convert_to(p_texto, 'UTF8');
    ELSIF upper(p_charset) NOT IN ('AL16UTF16LE', 'UTF16LE') THEN
        RAISE EXCEPTION 'ORA-01482: unsupported character set %', p_charset;
    END IF;
    -- Beyond the first 65,536 code points a character takes two units (a surrogate pair).
    RETURN decode(COALESCE(string_agg(
               CASE WHEN ascii(c) < 65536 THEN erp.utf16le_hex(ascii(c))
                    ELSE erp.utf16le_hex(55296 + (ascii(c) - 65536) / 1024)
                         || erp.utf16le_hex(56320 + (ascii(c) - 65536) % 1024) END, '' ORDER BY n), ''), 'hex')
      FROM regexp_split_to_table(p_texto, '') WITH ORDINALITY AS t(c, n);
END
$$;

CREATE FUNCTION erp.rawtohex(p_raw bytea) RETURNS text LANGUAGE sql IMMUTABLE AS $$
    SELECT upper(encode(p_raw, 'hex'))
$$;

-- The C-style formatting the layouts' statements use (as SQLite's printf): %d, %f with a precision,
-- a width with zero or blank padding, a minus to pad on the right, and %%.
CREATE FUNCTION erp.printf(p_formato text, VARIADIC p_valores numeric[]) RETURNS text
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
    v_saida text := '';
    v_i integer := 1;
    v_n integer := 0;
    v_spec text;
    v_partes text[];
    v_texto text;
    v_valor numeric;
    v_largura integer;
BEGIN
    IF p_formato IS NULL THEN
        RETURN NULL;
    END IF;
    WHILE v_i <= length(p_formato) LOOP
        IF substr(p_formato, v_i, 1) <> '%' THEN
            v_saida := v_saida || substr(p_formato, v_i, 1);
            v_i := v_i + 1;
            CONTINUE;
        END IF;
        v_spec := substring(substr(p_formato, v_i) FROM '^%-?0?[0-9]*(?:\.[0-9]+)?[df%]');
        IF v_spec IS NULL THEN
            RAISE EXCEPTION 'printf: unsupported format %', p_formato;
        END IF;
        v_i := v_i + length(v_spec);
        IF v_spec = '%%' THEN
            v_saida := v_saida || '%';
            CONTINUE;
        END IF;
        v_n := v_n + 1;
        v_partes := regexp_match(v_spec, '^%(-?)(0?)([0-9]*)(?:\.([0-9]+))?([df])$');
        v_valor := COALESCE(p_valores[v_n], 0);
        IF v_partes[5] = 'd' THEN
            v_texto := trunc(v_valor)::text;
        ELSE
            v_texto := round(v_valor, COALESCE(v_partes[4]::integer, 6))::text;
        END IF;
        v_largura := COALESCE(NULLIF(v_partes[3], '')::integer, 0);
        IF length(v_texto) < v_largura THEN
            IF v_partes[1] = '-' THEN
                v_texto := rpad(v_texto, v_largura);
            ELSIF v_partes[2] = '0' AND left(v_texto, 1) = '-' THEN
                v_texto := '-' || lpad(substr(v_texto, 2), v_largura - 1, '0');
            ELSIF v_partes[2] = '0' THEN
                v_texto := lpad(v_texto, v_largura, '0');
            ELSE
                v_texto := lpad(v_texto, v_largura);
            END IF;
        END IF;
        v_saida := v_saida || v_texto;
    END LOOP;
    RETURN v_saida;
END
$$;

-- Oracle's TO_CHAR of a number with its NLS argument (NLS_NUMERIC_CHARACTERS='dg'), for the models
-- label layouts use (as the SQLite extension): digits 9 and 0, one decimal character (D, or "." as
-- such), group characters (G, or "," as such) after a digit and before the decimal one, FM in front.
-- D and G print the NLS characters whatever the session's locale. Any other model fails as Oracle's
-- does, rather than print something the ERP would not.
CREATE FUNCTION erp.to_char(p_numero numeric, p_modelo text, p_nls text) RETURNS text
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
    v_nls text[] := regexp_match(p_nls, '^\s*NLS_NUMERIC_CHARACTERS\s*=\s*''([^''])([^''])''\s*$', 'i');
    v_modelo text := upper(p_modelo);
    v_corpo text := regexp_replace(upper(p_modelo), '^FM', '');
BEGIN
    IF p_modelo IS NULL OR p_modelo = '' OR p_nls IS NULL THEN
        RETURN NULL;
    END IF;
    IF v_nls IS NULL OR v_nls[1] = v_nls[2] OR v_nls[1] || v_nls[2] ~ '[0-9+<> -]' THEN
        RAISE EXCEPTION 'ORA-12702: invalid NLS parameter string used in SQL function';
    END IF;
    IF v_corpo !~ '^[90D.][90DG.,]*$' OR v_corpo !~ '[90]' OR v_corpo ~ '[D.].*[DG.,]'
       OR (v_corpo ~ '[DG]' AND v_corpo ~ '[.,]') THEN
        RAISE EXCEPTION 'ORA-01481: invalid number format model';
    END IF;
    IF v_corpo ~ '[DG]' THEN
        -- Through the fixed point and comma, which then become the NLS characters.
        RETURN translate(pg_catalog.to_char(p_numero, translate(v_modelo, 'DG', '.,')), '.,',
                         v_nls[1] || v_nls[2]);
    END IF;
    RETURN pg_catalog.to_char(p_numero, v_modelo);
END
$$;

-- Oracle's TO_CHAR of a date, for the models label layouts use (as the SQLite extension): YYYY YY MM DD
-- HH24 HH12 HH MI SS, FM, the punctuation / - : . , ; and blanks, and "quoted text". PostgreSQL's own
-- prints what it does not know as it is; Oracle refuses the model, and so does this.
CREATE FUNCTION erp.to_char_data(p_momento timestamp, p_modelo text) RETURNS text
LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
    IF p_modelo IS NULL OR p_modelo = '' THEN
        RETURN NULL;
    END IF;
    IF regexp_replace(p_modelo, '"[^"]*"|FM|YYYY|YY|HH24|HH12|HH|MI|MM|DD|SS|[-/:.,; ]', '', 'gi') <> '' THEN
        RAISE EXCEPTION 'ORA-01821: date format not recognized';
    END IF;
    RETURN pg_catalog.to_char(p_momento, p_modelo);
END
$$;

-- SQLite's strftime for the fields layouts print: %d %m %Y %H %M %S %%; other text as written.
CREATE FUNCTION erp.strftime(p_formato text, p_momento timestamp) RETURNS text
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
    v_saida text := '';
    v_i integer := 1;
    v_c text;
BEGIN
    IF p_formato IS NULL OR p_momento IS NULL THEN
        RETURN NULL;
    END IF;
    WHILE v_i <= length(p_formato) LOOP
        v_c := substr(p_formato, v_i, 1);
        IF v_c = '%' AND v_i < length(p_formato) THEN
            v_i := v_i + 1;
            v_saida := v_saida || CASE substr(p_formato, v_i, 1)
                WHEN 'd' THEN to_char(p_momento, 'DD')
                WHEN 'm' THEN to_char(p_momento, 'MM')
                WHEN 'Y' THEN to_char(p_momento, 'YYYY')
                WHEN 'H' THEN to_char(p_momento, 'HH24')
                WHEN 'M' THEN to_char(p_momento, 'MI')
                WHEN 'S' THEN to_char(p_momento, 'SS')
                WHEN '%' THEN '%' END;
            -- Like SQLite, a conversion it does not know gives no text at all.
            IF v_saida IS NULL THEN
                RETURN NULL;
            END IF;
        ELSE
            v_saida := v_saida || v_c;
        END IF;
        v_i := v_i + 1;
    END LOOP;
    RETURN v_saida;
END
$$;
