#!/usr/bin/env python3
"""Makes a large Access (Jet 4) clinic file for the benchmarks.

No tool on these machines writes Access files, so this one does the least that
is needed: it copies a Jet 4 clinic file (zep.mdb of the Access test files) and
appends data pages to its Patient table, each row a copy of one of the file's
own patient rows with a new patient number. The table's usage map is rewritten
as a map of map pages so that it reaches the new pages, and the row count of the
table definition is updated. Index pages are left as they are (the program does
not read them: its seeks read the rows).

    make_large_clinic.py SOURCE.mdb TARGET.mdb ROWS LAST_NUMBER

Rows get the numbers 1000000, 1000001, ... and the last row LAST_NUMBER, so a
seek for it has to read the whole table.
"""
import struct
import sys

PAGE = 4096
ROW_COUNT_AT = 12       # number of rows on a Jet 4 data page
TDEF_ROWS_AT = 16       # row count in a Jet 4 table definition
TDEF_MAP_AT = 55        # page/row of the usage map in a Jet 4 table definition


def page(data, n):
    return data[n * PAGE:(n + 1) * PAGE]


def rows_of(pg):
    n = struct.unpack_from('<H', pg, ROW_COUNT_AT)[0]
    out = []
    for i in range(n):
        raw = struct.unpack_from('<H', pg, ROW_COUNT_AT + 2 + 2 * i)[0]
        end = PAGE if i == 0 else struct.unpack_from('<H', pg, ROW_COUNT_AT + 2 * i)[0] & 0x1FFF
        out.append((raw, raw & 0x1FFF, end))
    return out


def find_table_pages(data, tdef):
    return [n for n in range(len(data) // PAGE)
            if page(data, n)[0] == 1 and struct.unpack_from('<I', page(data, n), 4)[0] == tdef]


def data_page(tdef, rows):
    pg = bytearray(PAGE)
    pg[0] = 1
    pg[1] = 1
    struct.pack_into('<I', pg, 4, tdef)
    struct.pack_into('<H', pg, ROW_COUNT_AT, len(rows))
    pos = PAGE
    for i, r in enumerate(rows):
        pos -= len(r)
        pg[pos:pos + len(r)] = r
        struct.pack_into('<H', pg, ROW_COUNT_AT + 2 + 2 * i, pos)
    free = pos - (ROW_COUNT_AT + 2 + 2 * len(rows))
    assert free >= 0
    struct.pack_into('<H', pg, 2, free)
    return bytes(pg)


def main():
    source, target, count, last = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    data = bytearray(open(source, 'rb').read())
    assert data[0x14] == 1, 'a Jet 4 file is needed'
    # The Patient table: the table of the data page holding patient 1001's row,
    # a row of 21 columns (INFO rows of that patient have 12).
    tdef = None
    for n in range(len(data) // PAGE):
        pg = page(data, n)
        if pg[0] == 1:
            for raw, start, end in rows_of(pg):
                if (raw & 0xC000 == 0 and struct.unpack_from('<H', pg, start)[0] == 21 and
                        struct.unpack_from('<i', pg, start + 2)[0] == 1001):
                    tdef = struct.unpack_from('<I', pg, 4)[0]
    assert tdef is not None, 'no Patient row 1001 found'
    old_pages = find_table_pages(data, tdef)
    templates = []
    for n in old_pages:
        pg = page(data, n)
        templates += [bytes(pg[s:e]) for raw, s, e in rows_of(pg) if raw & 0xC000 == 0]

    new_rows = []
    for i in range(count):
        number = last if i == count - 1 else 1000000 + i
        row = bytearray(templates[i % len(templates)])
        struct.pack_into('<i', row, 2, number)  # Pat_Numb: the first fixed column
        new_rows.append(bytes(row))

    first_new = len(data) // PAGE
    pages = []
    batch, used = [], ROW_COUNT_AT + 2
    for r in new_rows:
        if used + len(r) + 2 > PAGE:
            pages.append(data_page(tdef, batch))
            batch, used = [], ROW_COUNT_AT + 2
        batch.append(r)
        used += len(r) + 2
    if batch:
        pages.append(data_page(tdef, batch))
    map_page_no = first_new + len(pages)
    assert map_page_no < (PAGE - 4) * 8, 'one map page must reach every page'

    # A map page (type 5) whose bitmap marks the table's old and new data pages.
    mp = bytearray(PAGE)
    mp[0] = 5
    mp[1] = 1
    for n in old_pages + list(range(first_new, first_new + len(pages))):
        mp[4 + n // 8] |= 1 << (n % 8)

    # The usage map row becomes a reference map: type 1, then map page numbers.
    tdef_pg = page(data, tdef)
    pg_row = struct.unpack_from('<I', tdef_pg, TDEF_MAP_AT)[0]
    map_pg, map_row = pg_row >> 8, pg_row & 0xFF
    holder = bytearray(page(data, map_pg))
    raw, start, end = rows_of(holder)[map_row]
    assert end - start >= 5
    holder[start:end] = bytes(end - start)
    holder[start] = 1
    struct.pack_into('<I', holder, start + 1, map_page_no)
    data[map_pg * PAGE:(map_pg + 1) * PAGE] = holder

    old_count = struct.unpack_from('<I', tdef_pg, TDEF_ROWS_AT)[0]
    struct.pack_into('<I', data, tdef * PAGE + TDEF_ROWS_AT, old_count + count)

    with open(target, 'wb') as out:
        out.write(data)
        for p in pages:
            out.write(p)
        out.write(mp)
    print(f'{target}: {old_count + count} patient rows, {len(pages)} new data pages')


if __name__ == '__main__':
    main()
