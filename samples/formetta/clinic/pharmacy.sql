-- Sample pharmacy database "QuendalPharmacy.mdb".
CREATE TABLE Pharmacy (
  PharmacyID INTEGER NOT NULL,
  Pharmacy   TEXT,
  Address1   TEXT,
  City       TEXT,
  Postal     TEXT,
  Phone      TEXT,
  Fax        TEXT,
  Note2      TEXT
);
CREATE UNIQUE INDEX PharmacyID ON Pharmacy (PharmacyID);

INSERT INTO Pharmacy VALUES
 (1, 'Central Pharmacy', '200 2nd Avenue', 'Saskatoon, SK', 'S7K 1K3',
  '(306) 555-4000', '(306) 555-4001', 'Delivers Mondays'),
 (2, 'Corner Drugs', '3 Main Street', 'Regina, SK', 'S4P 0A1',
  '(306) 555-5000', NULL, NULL);
