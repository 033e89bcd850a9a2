#!/usr/bin/env python3
"""Writes the sample form template: a three-page PDF with AcroForm fields named
with the keywords Formetta fills.

    make_sample_form.py OUTPUT.pdf

The file is written object by object (no PDF library), with one classic
cross-reference table, so that every byte of it is readable and reproducible.
Fields carry appearance streams like forms from real authoring tools do; some
hold a template text so that a test can see what the filler leaves alone.
"""
import sys

PAGE_W, PAGE_H = 612, 792


def pdf_string(text):
    out = text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")
    return "(" + out + ")"


class Writer:
    def __init__(self):
        self.objects = []  # index i holds the body of object i + 1

    def reserve(self):
        self.objects.append(None)
        return len(self.objects)

    def set(self, num, body):
        self.objects[num - 1] = body

    def add(self, body):
        num = self.reserve()
        self.set(num, body)
        return num

    def stream(self, dict_text, data):
        raw = data.encode("latin-1")
        return ("<< %s /Length %d >>\nstream\n" % (dict_text, len(raw))).encode("latin-1") + raw + b"\nendstream"

    def write(self, path, root):
        out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n% sample form template of samples/formetta/form/make_sample_form.py\n")
        offsets = []
        for i, body in enumerate(self.objects, start=1):
            offsets.append(len(out))
            if isinstance(body, str):
                body = body.encode("latin-1")
            out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
        xref = len(out)
        out += b"xref\n0 %d\n" % (len(self.objects) + 1)
        out += b"0000000000 65535 f \n"
        for off in offsets:
            out += b"%010d 00000 n \n" % off
        out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
            len(self.objects) + 1, root, xref)
        with open(path, "wb") as f:
            f.write(out)


# (name, kind, label, x, y, width, template text or options)
# kind: "text", "check", "choice" (options), "radio" (one button per option,
# 60 points apart); a name inside "form1[0]/" gets that parent.
PAGES = [
    ("Patient", [
        ("form1[0]/NAME[0]", "text", "Name", 160, 700, 300, ""),
        ("PATIENTA", "text", "Patient", 160, 670, 300, ""),
        ("PATIENTB", "text", "Address", 160, 640, 300, ""),
        ("PATIENTC", "text", "City, postal", 160, 610, 300, ""),
        ("PATIENTD", "text", "Phones", 160, 580, 400, ""),
        ("PATIENTE", "text", "Header", 160, 550, 420, ""),
        ("PHN", "text", "PHN", 160, 520, 150, ""),
        ("DOB%1", "text", "Birth date", 160, 490, 150, ""),
        ("AGE", "text", "Age", 400, 490, 60, ""),
        ("SEX", "choice", "Sex", 160, 460, 60, ["M", "F", "U"]),
        ("MALE", "check", "Male", 300, 460, 14, None),
        ("FEMALE", "check", "Female", 400, 460, 14, None),
        ("PROVIDER", "text", "Provider", 160, 430, 300, ""),
        ("MCIB", "text", "MCIB", 160, 400, 80, ""),
        ("DATE", "text", "Date", 160, 370, 150, ""),
        ("TIMEOFDAY", "text", "Time", 400, 370, 100, ""),
        ("CHART", "text", "Chart", 160, 340, 150, "see chart"),
    ]),
    ("Appointments", [
        ("APTTYPE%d" % n, "text", "Type %d" % n, 160, 700 - 30 * n, 180, "type %d" % n)
        for n in range(1, 7)
    ] + [
        ("APTTIME%d" % n, "text", "Time %d" % n, 420, 700 - 30 * n, 120, "time %d" % n)
        for n in range(1, 7)
    ]),
    ("Doctors, pharmacy and clinic", [
        ("patienta[1]", "text", "Patient", 160, 700, 300, ""),
        ("REFDOC", "text", "Referred by", 160, 670, 300, ""),
        ("REFDOCPHONE", "text", "Phone", 160, 640, 200, ""),
        ("FAMILYDOC", "text", "Family doctor", 160, 610, 300, ""),
        ("FAMILYDOCPHONE", "text", "Phone", 160, 580, 200, ""),
        ("PHARMACYNAME", "text", "Pharmacy", 160, 550, 300, ""),
        ("PHARMACYPHONE", "text", "Pharmacy phone", 160, 520, 300, ""),
        ("ALLERGIES", "text", "Allergies", 160, 490, 300, ""),
        ("CLINICNAME", "text", "Clinic", 160, 460, 300, ""),
        ("CLINICPHONE", "text", "Clinic phone", 160, 430, 200, ""),
        ("YDOB", "text", "Born (ISO)", 160, 400, 120, ""),
        ("YDATE", "text", "Today (ISO)", 160, 370, 120, ""),
        ("PROV", "radio", "Province", 160, 340, 14, ["AB", "SK", "MB"]),
    ]),
]

FIELD_H = 18


def text_appearance(w, text):
    body = "/Tx BMC\nq 0.95 0.95 1 rg 0 0 %d %d re f Q\n" % (w, FIELD_H)
    if text:
        body += "q BT /Helv 10 Tf 0 g 2 5 Td %s Tj ET Q\n" % pdf_string(text)
    return body + "EMC\n"


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_sample_form.py OUTPUT.pdf")
    w = Writer()
    catalog = w.reserve()
    pages = w.reserve()
    acroform = w.reserve()
    helv = w.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    zadb = w.add("<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>")
    resources = "<< /Font << /Helv %d 0 R /ZaDb %d 0 R >> >>" % (helv, zadb)
    top_fields = []
    parents = {}
    page_nums = []
    for title, fields in PAGES:
        page = w.reserve()
        page_nums.append(page)
        annots = []
        content = "BT /Helv 16 Tf 50 750 Td %s Tj ET\n" % pdf_string(title)
        for name, kind, label, x, y, width, extra in fields:
            # Labels of the first column stand at the left margin, the others
            # just before their field.
            label_x = 50 if x == 160 else x - 48
            content += "BT /Helv 10 Tf %d %d Td %s Tj ET\n" % (label_x, y + 5, pdf_string(label + ":"))
            parent_name, _, partial = name.rpartition("/")
            if kind == "radio":
                group = w.reserve()
                top_fields.append(group)
                kids = []
                for i, option in enumerate(extra):
                    bx = x + 60 * i
                    content += "BT /Helv 10 Tf %d %d Td %s Tj ET\n" % (bx + 18, y + 3, pdf_string(option))
                    on = w.add(w.stream("/Type /XObject /Subtype /Form /BBox [0 0 14 14] /Resources %s" % resources,
                                        "q 0 g BT /ZaDb 12 Tf 1 2 Td (l) Tj ET Q\n"))
                    off = w.add(w.stream("/Type /XObject /Subtype /Form /BBox [0 0 14 14]",
                                         "q 0 G 0.5 0.5 13 13 re S Q\n"))
                    kid = w.add("<< /Type /Annot /Subtype /Widget /Rect [%d %d %d %d] /P %d 0 R /F 4 /Parent %d 0 R"
                                " /MK << /CA (l) >> /AS /Off /AP << /N << /%s %d 0 R /Off %d 0 R >> >> >>"
                                % (bx, y, bx + 14, y + 14, page, group, option, on, off))
                    kids.append(kid)
                    annots.append(kid)
                w.set(group, "<< /T %s /FT /Btn /Ff 49152 /V /Off /DA (/ZaDb 0 Tf 0 g) /Kids [%s] >>"
                      % (pdf_string(partial), " ".join("%d 0 R" % k for k in kids)))
                continue
            num = w.reserve()
            annots.append(num)
            rect = "[%d %d %d %d]" % (x, y, x + width, y + FIELD_H)
            common = "/Type /Annot /Subtype /Widget /T %s /Rect %s /P %d 0 R /F 4" % (
                pdf_string(partial), rect, page)
            if parent_name:
                if parent_name not in parents:
                    parents[parent_name] = (w.reserve(), [])
                    top_fields.append(parents[parent_name][0])
                parents[parent_name][1].append(num)
                common += " /Parent %d 0 R" % parents[parent_name][0]
            else:
                top_fields.append(num)
            if kind == "text":
                ap = w.add(w.stream("/Type /XObject /Subtype /Form /BBox [0 0 %d %d] /Resources %s"
                                    % (width, FIELD_H, resources), text_appearance(width, extra)))
                value = " /V %s" % pdf_string(extra) if extra else ""
                w.set(num, "<< %s /FT /Tx /DA (/Helv 10 Tf 0 g)%s /AP << /N %d 0 R >> >>"
                      % (common, value, ap))
            elif kind == "check":
                on = w.add(w.stream("/Type /XObject /Subtype /Form /BBox [0 0 14 14] /Resources %s" % resources,
                                    "q 0 g BT /ZaDb 12 Tf 1 2 Td (4) Tj ET Q\n"))
                off = w.add(w.stream("/Type /XObject /Subtype /Form /BBox [0 0 14 14]",
                                     "q 0 G 0.5 0.5 13 13 re S Q\n"))
                w.set(num, "<< %s /FT /Btn /DA (/ZaDb 0 Tf 0 g) /MK << /CA (4) >> /V /Off /AS /Off"
                           " /AP << /N << /Yes %d 0 R /Off %d 0 R >> >> >>" % (common, on, off))
            elif kind == "choice":
                ap = w.add(w.stream("/Type /XObject /Subtype /Form /BBox [0 0 %d %d] /Resources %s"
                                    % (width, FIELD_H, resources), text_appearance(width, "")))
                opts = " ".join(pdf_string(o) for o in extra)
                w.set(num, "<< %s /FT /Ch /Ff 131072 /DA (/Helv 10 Tf 0 g) /Opt [%s] /AP << /N %d 0 R >> >>"
                      % (common, opts, ap))
        contents = w.add(w.stream("", content))
        w.set(page, "<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %d %d] /Resources %s /Contents %d 0 R"
                    " /Annots [%s] >>" % (pages, PAGE_W, PAGE_H, resources, contents,
                                          " ".join("%d 0 R" % a for a in annots)))
    for parent_name, (num, kids) in parents.items():
        w.set(num, "<< /T %s /Kids [%s] >>" % (pdf_string(parent_name), " ".join("%d 0 R" % k for k in kids)))
    w.set(catalog, "<< /Type /Catalog /Pages %d 0 R /AcroForm %d 0 R >>" % (pages, acroform))
    w.set(pages, "<< /Type /Pages /Kids [%s] /Count %d >>"
          % (" ".join("%d 0 R" % p for p in page_nums), len(page_nums)))
    w.set(acroform, "<< /Fields [%s] /DR %s /DA (/Helv 10 Tf 0 g) >>"
          % (" ".join("%d 0 R" % f for f in top_fields), resources))
    w.write(sys.argv[1], catalog)


if __name__ == "__main__":
    main()
