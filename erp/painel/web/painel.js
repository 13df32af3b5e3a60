'use strict';
// The plant's lines and one line's day, from the server's JSON, drawn with SVG of our own.

const REFRESH_MS = 5000;
const SVG = 'http://www.w3.org/2000/svg';

function el(tag, attrs, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
  for (const c of children) e.append(c instanceof Node ? c : document.createTextNode(String(c)));
  return e;
}

function svg(tag, attrs, text) {
  const e = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
  if (text !== undefined) e.textContent = text;
  return e;
}

const fmt = (v, d) => (v === null || v === undefined) ? '' :
  Number(v).toLocaleString('pt-BR', {minimumFractionDigits: d, maximumFractionDigits: d});
const timeOf = iso => iso ? iso.replace('T', ' ').slice(11, 19) : '—';

// Vertical bars: values in order, labels under some of them.
function bars(values, {width = 360, height = 110, labels = [], color = '#457b9d'} = {}) {
  const s = svg('svg', {viewBox: `0 0 ${width} ${height}`, width: '100%', role: 'img'});
  const max = Math.max(1, ...values);
  const bw = width / Math.max(1, values.length);
  values.forEach((v, i) => {
    const h = (height - 16) * v / max;
    const bar = svg('rect', {x: i * bw + 1, y: height - 14 - h, width: Math.max(1, bw - 2), height: h, fill: color});
    bar.append(svg('title', {}, `${labels[i] ?? ''} ${v}`));
    s.append(bar);
  });
  labels.forEach((l, i) => {
    if (l !== '' && l !== undefined) s.append(svg('text', {x: i * bw + bw / 2, y: height - 2, 'text-anchor': 'middle'}, l));
  });
  s.append(svg('text', {x: 2, y: 10}, String(max)));
  return s;
}

// Horizontal bars of the reject reasons, most first.
function pareto(rejects, width = 360) {
  const rows = rejects.slice(0, 8);
  const height = Math.max(20, rows.length * 18 + 4);
  const s = svg('svg', {viewBox: `0 0 ${width} ${height}`, width: '100%', role: 'img'});
  const max = Math.max(1, ...rows.map(r => r.boxes));
  rows.forEach((r, i) => {
    const y = 2 + i * 18;
    s.append(svg('text', {x: 0, y: y + 12}, r.code));
    s.append(svg('rect', {x: 90, y, width: (width - 140) * r.boxes / max, height: 14, fill: '#e63946'}));
    s.append(svg('text', {x: width - 45, y: y + 12}, String(r.boxes)));
  });
  if (!rows.length) s.append(svg('text', {x: 0, y: 14}, 'Nenhuma rejeição'));
  return s;
}

function number(value, caption, cls) {
  return el('div', {}, el('b', {class: cls}, value), el('span', {}, caption));
}

function tile(line) {
  const a = el('a', {class: `tile ${line.state.replace(' ', '-')}`, href: `/linha?id=${line.id}`,
    'data-line': line.id});
  a.append(el('h2', {}, `${line.id} - ${line.description}`));
  a.append(el('div', {class: 'state'}, `${line.state} · última caixa ${timeOf(line.lastBox)}`,
    line.conveyor ? ` · ${line.conveyor}` : ''));
  const n = el('div', {class: 'numbers'});
  n.append(number(line.boxes, 'Caixas', 'f-boxes'), number(line.rejected, 'Rejeitadas', 'f-rejected'),
    number(`${fmt(line.giveAway.kg, 2)} kg`, `Doação (${fmt(line.giveAway.percent, 2)} %)`, 'f-giveaway'));
  a.append(n);
  a.append(bars(line.perMinute, {height: 50}));
  const ul = el('ul', {class: 'rejects'});
  for (const r of line.rejects.slice(0, 4))
    ul.append(el('li', {'data-code': r.code}, el('span', {}, r.code), el('span', {class: 'f-reject'}, r.boxes)));
  a.append(ul);
  return a;
}

function status(text, error) {
  const s = document.getElementById('status');
  s.textContent = text;
  s.classList.toggle('error', !!error);
}

async function fetchJson(url) {
  const r = await fetch(url, {cache: 'no-store'});
  if (!r.ok) throw new Error(`${r.status} ${await r.text()}`);
  return r.json();
}

async function overview() {
  try {
    const data = await fetchJson('/api/linhas');
    const tiles = document.getElementById('tiles');
    tiles.replaceChildren(...data.lines.map(tile));
    status(`Atualizado ${timeOf(data.time)}`);
    document.body.dataset.loaded = data.time;
  } catch (e) {
    status(`Sem dados: ${e.message}`, true);
  }
}

async function lineDay() {
  const id = new URLSearchParams(location.search).get('id') || '';
  try {
    const d = await fetchJson(`/api/linha?id=${encodeURIComponent(id)}`);
    document.getElementById('title').textContent = `Linha ${d.id} - ${d.description}`;
    document.title = `Linha ${d.id}`;
    const f = document.getElementById('figures');
    f.replaceChildren(number(d.boxes, 'Caixas', 'f-boxes'), number(d.accepted, 'Aceitas', 'f-accepted'),
      number(d.rejected, 'Rejeitadas', 'f-rejected'),
      number(`${fmt(d.giveAway.kg, 3)} kg`, 'Doação', 'f-giveaway'),
      number(`${fmt(d.giveAway.percent, 2)} %`, 'Doação %', 'f-giveaway-percent'),
      number(d.state, `Última caixa ${timeOf(d.lastBox)}`, 'f-state'));
    const total = d.perMinute.reduce((a, b) => a + b, 0);
    document.getElementById('cap-minutes').textContent = `Caixas por minuto - última hora: ${total} caixas`;
    document.getElementById('chart-minutes').replaceChildren(
      bars(d.perMinute, {labels: d.perMinute.map((_, i) => (i % 10 === 0 ? `-${60 - i}` : ''))}));
    document.getElementById('cap-rejects').textContent =
      `Rejeições por motivo - ${d.rejected} de ${d.boxes} caixas`;
    document.getElementById('chart-rejects').replaceChildren(pareto(d.rejects));
    document.getElementById('chart-classes').replaceChildren(
      bars(d.weightClasses.map(c => c.boxes), {labels: d.weightClasses.map((c, i, all) =>
        (i % Math.ceil(all.length / 8) === 0 ? fmt(c.fromGrams / 1000, 1) : '')),
        color: '#2a9d8f'}));
    const body = document.querySelector('#boxes tbody');
    body.replaceChildren(...d.list.map(b => {
      const tr = el('tr', {class: b.reject ? 'rejected' : ''},
        el('td', {}, timeOf(b.time)), el('td', {}, b.serial), el('td', {class: 'num'}, b.product ?? ''),
        el('td', {}, b.description), el('td', {class: 'num'}, fmt(b.gross, 3)), el('td', {class: 'num'}, fmt(b.tare, 3)),
        el('td', {class: 'num'}, fmt(b.net, 3)), el('td', {class: 'num'}, b.pieces ?? ''),
        el('td', {class: 'num'}, b.order ?? ''), el('td', {}, b.box), el('td', {}, b.message));
      return tr;
    }));
    status(`Atualizado ${timeOf(d.time)}`);
    document.body.dataset.loaded = d.time;
  } catch (e) {
    status(`Sem dados: ${e.message}`, true);
  }
}

const page = document.body.dataset.page === 'line' ? lineDay : overview;
page();
setInterval(page, REFRESH_MS);
