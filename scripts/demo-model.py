#!/usr/bin/env python3
"""Writes the demo substation's station model: examples/demo/model.xml and, in
examples/demo/opc-space.xml between the "station model" markers, the chunked item
"Model_xml" (Base64 of the zlib-compressed file, in Buf1..BufN) and the per-signal items."""
import base64, pathlib, re, zlib
from xml.sax.saxutils import quoteattr as q

DEMO = pathlib.Path(__file__).resolve().parent.parent / "examples" / "demo"
SUBST = "Северная"
CONNS = [(1, "ВЛ 110 кВ Л-1", "110"), (2, "Т1", "110"), (3, "Ф-1", "10")]
# number, connection, sub-group, name, units (analog) or None, server item it follows,
# formula and formula type of a generalised signal, double-point flag
SIGNALS = [
    (1, 1, "", "Выключатель Q1", None, "Северная/Q1/Положение", None, 0, True),
    (2, 1, "", "Ток фазы А", "А", "Северная/L1/I", None, 0, False),
    (3, 2, "Защита", "Газовая защита", None, None, None, 0, False),
    (4, 3, "", "Выключатель Ф-1", None, "Северная/F1/Q/Положение", None, 0, True),
    (5, 3, "", "Ток Ф-1", "А", None, None, 0, False),
    (10, 3, "Обобщённый", "Блокировка ТУ Ф-1", None, None, "4и3", 1, False),
    (11, 1, "Обобщённый", "Перегрузка Л-1", None, None, "2 > '100' или 3", 1, False),
    (12, 1, "Обобщённый", "Сумма токов", "А", None, "2 + 5", 30, False),
]
CHUNK = 76

def model_xml():
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             f'<SSAsutp Name={q("ПС " + SUBST)} DispNo="1" Type="1" IsLocal="true">', '  <Connections>']
    for cid, name, u in CONNS:
        lines.append(f'    <Conn ID="{cid}" Subst={q(SUBST)} DispName={q(name)} U="{u}"/>')
    lines += ['  </Connections>', '  <Signals>']
    for n, conn, group, name, units, _, expr, etype, dp in SIGNALS:
        lines.append(
            f'    <Signal GlobalNo="{n}" ConnID="{conn}" SubGroup={q(group)} Name={q(name)} ShortName={q(name)}'
            f' Apts="false" TUExists="{str(dp).lower()}" Units={q(units or "")} PresAcc="" DicId="0"'
            f' Type="{2 if units else 1}" AlarmClass="0" AlarmType="1" BlockTUOn="" BlockTUOff=""'
            f' IsGeneral="{str(expr is not None).lower()}" GeneralExpr={q(expr or "")} DeviceChannelName=""'
            f' ExprType="{etype}" IsRetr="false" UnitNum="1" DeviceNum="{n}" IsDP="{str(dp).lower()}"/>')
    lines += ['  </Signals>', '</SSAsutp>', '']
    return "\n".join(lines)

def items(text):
    packed = base64.b64encode(zlib.compress(text.encode("utf-8"), 9)).decode()
    chunks = [packed[i:i + CHUNK] for i in range(0, len(packed), CHUNK)]
    out = ['  <!-- station model: written by scripts/demo-model.py -->',
           f'  <item name="Model_xml" type="I4" access="r" value="{len(chunks)}" description="Модель подстанции: число частей">']
    for i, c in enumerate(chunks, 1):
        out.append(f'    <item name="Buf{i}" type="BSTR" access="r" value="{c}"/>')
    out.append('  </item>')
    conn_names = {cid: name for cid, name, _ in CONNS}
    for n, conn, group, name, units, source, expr, etype, dp in SIGNALS:
        kind = "R8" if units else "I4"
        out.append(f'  <item name="{n}" type="{kind}" access="r" value="{100 if units else 1}" description={q(name)}>')
        if source:
            out.append(f'    <generator kind="follow" source={q(source)}/>')
        elif units:
            out.append(f'    <generator kind="random" min="20" max="140" step="4" seed="{500 + n}" interval="1000"/>')
        sub = [("Ремонт", "BOOL", "false", "rw"), ("Наименование сигнала", "BSTR", (group + "\\" if group else "") + name, "r"),
               ("Присоединение", "BSTR", conn_names[conn], "r"), ("Команда", "I4", "0", "rw"),
               ("Тип_тревоги", "I4", "1", "r"), ("Причина_блокировки", "I4", "0", "rw"),
               ("Глобальный_номер", "I4", str(n), "r")]
        if units:
            sub.append(("Единицы измерения", "BSTR", units, "r"))
        if expr is not None:
            sub += [("Формула", "BSTR", expr, "r"), ("Тип_формулы", "I4", str(etype), "r")]
        for sname, stype, value, access in sub:
            out.append(f'    <item name={q(sname)} type="{stype}" access="{access}" value={q(value)}/>')
        out.append('  </item>')
    out.append('  <!-- station model: end -->')
    return "\n".join(out)

def main():
    text = model_xml()
    (DEMO / "model.xml").write_text(text, encoding="utf-8")
    space = DEMO / "opc-space.xml"
    content = space.read_text(encoding="utf-8")
    block = items(text)
    pattern = re.compile(r"  <!-- station model: written.*?<!-- station model: end -->", re.S)
    if pattern.search(content):
        content = pattern.sub(lambda _: block, content)
    else:
        content = content.replace("</addressSpace>", block + "\n</addressSpace>")
    space.write_text(content, encoding="utf-8")

if __name__ == "__main__":
    main()
