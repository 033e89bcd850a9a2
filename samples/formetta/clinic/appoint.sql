-- Sample appointment database "Appoint.mdb".
CREATE TABLE APTS (
  Apt_Numb  INTEGER PRIMARY KEY,
  Pat_Numb  INTEGER,
  Apt_Date  TEXT,        -- YYYY-MM-DD
  Apt_Time  TEXT,        -- HH:MM
  Doctor    INTEGER,
  Apt_Type  TEXT,
  Notes     TEXT
);
CREATE INDEX Apt_Pat ON APTS (Pat_Numb, Apt_Date);

INSERT INTO APTS (Pat_Numb, Apt_Date, Apt_Time, Doctor, Apt_Type, Notes) VALUES
 (1001, '2024-06-02', '14:15', 1, 'First visit', NULL),
 (1001, '2024-07-15', '10:00', 1, 'Follow-up', 'Bring results'),
 (1002, '2024-03-12', '11:00', 2, 'Consultation', NULL),
 (1004, '2024-08-01', '09:30', 3, 'Surgery', 'Fasting from midnight');
