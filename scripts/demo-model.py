#!/usr/bin/env python3
"""Writes the demo substation's station model: examples/demo/model.xml and, in
examples/demo/opc-space.xml between the "station model" markers, the chunked item
"Model_xml" (Base64 of the zlib-compressed file, in Buf1..BufN) and the per-signal items."""
import base64, pathlib, re, zlib
import xml.etree.ElementTree as ET
from xml.sax.saxutils import quoteattr as q

DEMO = pathlib.Path(__file__).resolve().parent.parent / "examples" / "demo"
SUBST = "Северная"
TM = "Тревога_по_элементам_телемеханики/List/"
CALC = "Тревога_по_рассчетным_элементам/List/"
CONNS = [(1, "ВЛ 110 кВ Л-1", "110"), (2, "Т1", "110"), (3, "Ф-1", "10"), (4, "ВЛ 110 кВ Л-2", "110"),
         (5, "Т2", "110"), (6, "1 СШ 10 кВ", "10"), (7, "2 СШ 10 кВ", "10"), (8, "Ф-2", "10"),
         (9, "Ф-3", "10"), (10, "Ф-4", "10"), (11, "Ф-5", "10"), (12, "Ф-6", "10"), (13, "СВ 10 кВ", "10")]
# number, connection, sub-group, name, units (analog) or None, server item it follows,
# formula and formula type of a generalised signal, double-point flag, alarm class.
# Every alarm of the demo's alarm branches is one of these signals (the same connection,
# group and name as its description), and every generalised signal's formula names only
# signals listed here.
SIGNALS = [
    (1, 1, "", "Выключатель Q1", None, "Северная/Q1/Положение", None, 0, True, 0),
    (2, 1, "", "Ток фазы А", "А", "Северная/L1/I", None, 0, False, 0),
    (3, 2, "Защита", "Газовая защита", None, TM + "21", None, 0, False, 1),
    (4, 3, "", "Выключатель Ф-1", None, "Северная/F1/Q/Положение", None, 0, True, 0),
    (5, 3, "", "Ток Ф-1", "А", "Северная/F1/I", None, 0, False, 0),
    (10, 3, "Обобщённый", "Блокировка ТУ Ф-1", None, CALC + "5", "4и3", 1, False, 2),
    (11, 1, "Обобщённый", "Перегрузка Л-1", None, None, "2 > '100' или 3", 1, False, 0),
    (12, 1, "Обобщённый", "Сумма токов", "А", None, "2 + 5", 30, False, 0),
]
# Trips of the feeders (alarms 1..6), protections of Ф-1 (11..18), transformers (21..24).
FEEDER_CONNS = [3, 8, 9, 10, 11, 12]
for i, conn in enumerate(FEEDER_CONNS):
    SIGNALS.append((21 + i, conn, "Защита", "Отключение от защит", None, TM + str(1 + i), None, 0, False, 1))
for i, (name, cls) in enumerate([("МТЗ", 1), ("Токовая отсечка", 1), ("Замыкание на землю", 2), ("Дуговая защита", 1),
                                 ("АПВ сработало", 2), ("УРОВ", 1), ("Неисправность цепей управления", 2),
                                 ("Пружина привода не заведена", 2)]):
    SIGNALS.append((31 + i, 3, "Защита", name, None, TM + str(11 + i), None, 0, False, cls))
SIGNALS += [
    (41, 2, "Сигнализация", "Перегрев масла", None, TM + "22", None, 0, False, 2),
    (42, 5, "Защита", "Газовая защита", None, TM + "23", None, 0, False, 1),
    (43, 5, "Сигнализация", "Перегрев масла", None, TM + "24", None, 0, False, 2),
    # switching devices
    (44, 4, "", "Выключатель Q2", None, "Северная/Q2/Положение", None, 0, True, 0),
    (45, 2, "", "Выключатель 110 кВ Q3", None, "Северная/Q3/Положение", None, 0, True, 0),
    (46, 2, "", "Выключатель 10 кВ Q5", None, "Северная/Q5/Положение", None, 0, True, 0),
    (47, 5, "", "Выключатель 110 кВ Q4", None, "Северная/Q4/Положение", None, 0, True, 0),
    (48, 5, "", "Выключатель 10 кВ Q6", None, "Северная/Q6/Положение", None, 0, True, 0),
    (49, 13, "", "Секционный выключатель Q7", None, "Северная/Q7/Положение", None, 0, True, 0),
]
for i, conn in enumerate(FEEDER_CONNS[1:]):
    SIGNALS.append((50 + i, conn, "", f"Выключатель Ф-{2 + i}", None, f"Северная/F{2 + i}/Q/Положение", None, 0, True, 0))
SIGNALS += [
    # measurements
    (55, 4, "", "Ток фазы А", "А", "Северная/L2/I", None, 0, False, 0),
    (56, 2, "", "Ток 10 кВ", "А", "Северная/T1/I10", None, 0, False, 0),
    (57, 5, "", "Ток 10 кВ", "А", "Северная/T2/I10", None, 0, False, 0),
    (58, 6, "", "Напряжение", "кВ", "Северная/B10_1/U", None, 0, False, 0),
    (59, 7, "", "Напряжение", "кВ", "Северная/B10_2/U", None, 0, False, 0),
    (60, 2, "", "Температура масла", "°C", "Северная/T1/Температура_масла", None, 0, False, 0),
    (61, 5, "", "Температура масла", "°C", "Северная/T2/Температура_масла", None, 0, False, 0),
    # generalised signals of the calculated alarms 1..4: a section loses its supply when its
    # transformer is cut off on either side while the sectional breaker is open; a
    # transformer is overloaded above 800 A on the 10 kV side or with its oil overheated
    (101, 6, "Обобщённый", "Потеря питания", None, CALC + "1", "(не 45 или не 46) и не 49", 1, False, 1),
    (102, 7, "Обобщённый", "Потеря питания", None, CALC + "2", "(не 47 или не 48) и не 49", 1, False, 1),
    (103, 2, "Обобщённый", "Перегрузка", None, CALC + "3", "56 > '800' или 41", 1, False, 2),
    (104, 5, "Обобщённый", "Перегрузка", None, CALC + "4", "57 > '800' или 43", 1, False, 2),
]
CHUNK = 76

def model_xml():
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             f'<SSAsutp Name={q("ПС " + SUBST)} DispNo="1" Type="1" IsLocal="true">', '  <Connections>']
    for cid, name, u in CONNS:
        lines.append(f'    <Conn ID="{cid}" Subst={q(SUBST)} DispName={q(name)} U="{u}"/>')
    lines += ['  </Connections>', '  <Signals>']
    for n, conn, group, name, units, _, expr, etype, dp, cls in SIGNALS:
        lines.append(
            f'    <Signal GlobalNo="{n}" ConnID="{conn}" SubGroup={q(group)} Name={q(name)} ShortName={q(name)}'
            f' Apts="false" TUExists="{str(dp).lower()}" Units={q(units or "")} PresAcc="" DicId="0"'
            f' Type="{2 if units else 1}" AlarmClass="{cls}" AlarmType="1" BlockTUOn="" BlockTUOff=""'
            f' IsGeneral="{str(expr is not None).lower()}" GeneralExpr={q(expr or "")} DeviceChannelName=""'
            f' ExprType="{etype}" IsRetr="false" UnitNum="1" DeviceNum="{n}" IsDP="{str(dp).lower()}"/>')
    lines += ['  </Signals>', '</SSAsutp>', '']
    return "\n".join(lines)

def start_value(space, path):
    """The value a followed item starts with: a follower copies changes only."""
    node, parts = space, path.split("/")
    while parts:
        name = parts.pop(0)
        found = next((c for c in node if c.get("name") == name), None)
        if found is None:
            raise SystemExit(f"follow source {path} is not in opc-space.xml")
        node = found
        if node.tag == "alarms" and parts[:1] == ["List"]:
            parts.pop(0)
    return node.get("value")

def items(text, space):
    packed = base64.b64encode(zlib.compress(text.encode("utf-8"), 9)).decode()
    chunks = [packed[i:i + CHUNK] for i in range(0, len(packed), CHUNK)]
    out = ['  <!-- station model: written by scripts/demo-model.py -->',
           f'  <item name="Model_xml" type="I4" access="r" value="{len(chunks)}" description="Модель подстанции: число частей">']
    for i, c in enumerate(chunks, 1):
        out.append(f'    <item name="Buf{i}" type="BSTR" access="r" value="{c}"/>')
    out.append('  </item>')
    conn_names = {cid: name for cid, name, _ in CONNS}
    for n, conn, group, name, units, source, expr, etype, dp, _ in SIGNALS:
        kind = "R8" if units else "I4"
        value = start_value(space, source) if source else (100 if units else 0)
        out.append(f'  <item name="{n}" type="{kind}" access="r" value="{value}" description={q(name)}>')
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
    block = items(text, ET.fromstring(content.encode("utf-8")))
    pattern = re.compile(r"  <!-- station model: written.*?<!-- station model: end -->", re.S)
    if pattern.search(content):
        content = pattern.sub(lambda _: block, content)
    else:
        content = content.replace("</addressSpace>", block + "\n</addressSpace>")
    space.write_text(content, encoding="utf-8")

if __name__ == "__main__":
    main()
