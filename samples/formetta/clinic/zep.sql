-- Sample clinic database "zep.mdb": patients, providers, referring doctors and
-- chart rows. Index names are the ones the program seeks on.
CREATE TABLE Patient (
  Pat_Numb      INTEGER NOT NULL,
  Last_Name     TEXT,
  First_Name    TEXT,
  Address1      TEXT,
  City          TEXT,
  Province      TEXT,
  Post_Code     TEXT,
  Home_Phone    TEXT,
  Work_Phone    TEXT,
  Cell_Phone    TEXT,
  Doctor        INTEGER,
  PHN           TEXT,
  Dob           TEXT,      -- date as YYYY-MM-DD
  SEX           TEXT,
  RefName       TEXT,
  FamilyDocName TEXT,
  Next_Of_Kin   TEXT,
  Allergy1      TEXT,
  Misc_Info1    TEXT,      -- pharmacy number
  Misc_Info2    TEXT,      -- allergies when the clinic keeps them here
  E_mail        TEXT
);
CREATE UNIQUE INDEX Patient_Number ON Patient (Pat_Numb);

CREATE TABLE Doctor (
  NewDoc_Numb INTEGER NOT NULL,
  Doc_Name    TEXT,
  NewMCIB     INTEGER,
  Clinic      TEXT,
  OtherNumb   TEXT,
  Expand1     TEXT,      -- lab route
  Expand2     TEXT,
  Expand3     TEXT       -- name printed instead of Doc_Name when set
);
CREATE UNIQUE INDEX NewDoc_Numb ON Doctor (NewDoc_Numb);

CREATE TABLE RefDoc (
  RefDoc_Numb INTEGER PRIMARY KEY,
  RefName     TEXT,
  Phone       TEXT,
  Fax         TEXT,
  Email       TEXT
);
CREATE INDEX REFNAME ON RefDoc (RefName COLLATE NOCASE);

-- Chart rows; tab 2 holds the appointment notes, items 22 to 27 the times.
CREATE TABLE INFO (
  Pat_Numb INTEGER,
  Tab      INTEGER,
  "Date"   TEXT,         -- date and time as YYYY-MM-DD HH:MM
  Item20   TEXT,
  Item21   TEXT,
  Item22   TEXT,
  Item23   TEXT,
  Item24   TEXT,
  Item25   TEXT,
  Item26   TEXT,
  Item27   TEXT,
  Item28   TEXT
);
-- Newest row first within a patient's tab.
CREATE INDEX Pat_Type_Date ON INFO (Pat_Numb, Tab, "Date" DESC);

INSERT INTO Patient VALUES
 (1001, 'Smith', 'John', '12 Elm Street', 'Saskatoon', 'SK', 'S7N 0A1',
  '306-555-1212', '555-1213', '1 (306) 555 0199', 1, '123456789', '1980-03-05', 'M',
  'Dr. Alice Brown', 'Dr. Carl Diaz', 'Mary Smith', 'Penicillin', '1', 'Sulfa',
  'john.smith@example.org'),
 (1002, 'Tremblay', 'Marie', '45 Lakeview Road', 'Regina', 'SK', 'S4P 3Y2',
  '3065550142', NULL, NULL, 2, '987654321', '1955-11-30', 'F',
  'dr. alice brown', NULL, 'Luc Tremblay', 'None known', '2', NULL, NULL),
 (1003, NULL, 'Lee', NULL, NULL, 'AB', 'T2P 1J9',
  NULL, NULL, NULL, NULL, NULL, NULL, 'm',
  NULL, NULL, NULL, NULL, NULL, NULL, NULL),
 (1004, 'Nguyen', 'Thi', '9 Birch Crescent', 'Prince Albert', 'SK', 'S6V 2B3',
  '5550177', '306 555 0178', NULL, 3, '555666777', '2001-07-19', 'F',
  'Dr. Nobody Known', 'Dr. Alice Brown', NULL, 'Latex', ' 0 ', 'Latex, peanuts',
  'thi.nguyen@example.org');

INSERT INTO Doctor VALUES
 (1, '  dr. jane wong ', 7, ' 5 ', ' A12 ', 'Route 4', NULL, NULL),
 (2, 'Dr. Paul Martin', 12345, '12', NULL, '', NULL, ''),
 (3, 'Dr. Ana Silva', 42, '7', 'B7', 'Route 9', NULL, 'Dr. A. Silva (locum)');

INSERT INTO RefDoc (RefName, Phone, Fax, Email) VALUES
 ('Dr. Alice Brown', '(306) 555-2000', '(306) 555-2001', 'abrown@example.org'),
 ('Dr. Carl Diaz', '306-555-3000', NULL, 'cdiaz@example.org');

INSERT INTO INFO (Pat_Numb, Tab, "Date", Item22, Item23, Item24, Item25, Item26, Item27) VALUES
 (1001, 2, '2024-01-10 09:00', '09:00', '09:30', '10:00', NULL, NULL, NULL),
 (1001, 2, '2024-06-02 14:15', '14:15', '14:45', NULL, '15:30', '16:00', '16:30'),
 (1001, 3, '2024-07-01 08:00', 'x', 'x', 'x', 'x', 'x', 'x'),
 (1002, 2, '2024-03-12 11:00', '11:00', '11:20', NULL, '11:40', NULL, NULL),
 (1002, 5, '2024-05-12 11:00', 'y', 'y', 'y', 'y', 'y', 'y');
