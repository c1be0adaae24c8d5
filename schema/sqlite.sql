-- Card table of the project "default" on SQLite (the embedded database).
-- Numbers are REAL (SQLite stores them as 64-bit floats; the service binds
-- each 32-bit value as the decimal number it prints as).
-- CHECK_DATE and DYNA_CREATE_TIME hold UTC date-times as fixed-width text,
-- "2006-01-02T15:04:05.000000000Z", whose byte order is time order; the
-- service binds date-time arguments in the same form, so comparisons and
-- ORDER BY work on them, and reads them back in the local zone. NULL stands
-- for "no date-time".
CREATE TABLE "default_pt" (
  "DYNA_ID" TEXT NOT NULL PRIMARY KEY,
  "WELL_ID" TEXT,
  "WELL_NAME" TEXT,
  "NODE_ID" TEXT,
  "ENTRYID" REAL,
  "DEVICEID" REAL,
  "FREQUENCY" REAL NOT NULL,
  "STROKE" REAL NOT NULL,
  "DYNA_POINTS" REAL,
  "CHECK_DATE" TEXT,
  "DYNA_CREATE_TIME" TEXT,
  "DISPLACEMENT" TEXT NOT NULL,
  "DISP_LOAD" TEXT NOT NULL,
  "DISP_CURRENT" TEXT,
  "ACTIVE_POWER" TEXT,
  "REACTIVE_POWER" TEXT,
  "POWER_FACTOR" TEXT,
  "SUSP_MAX_LOAD" REAL,
  "SUSP_MIN_LOAD" REAL,
  "UPGOING_MAX_CURRENT" REAL,
  "DOWNGOING_MAX_CURRENT" REAL,
  "BALANCE" REAL,
  "LLPL" REAL,
  "CYL" REAL,
  "CYLV" REAL,
  "ZDJG" TEXT
);
CREATE INDEX "default_pt_CHECK_DATE" ON "default_pt" ("CHECK_DATE");
-- The usual list: the cards of one well in a time range, newest first.
CREATE INDEX "default_pt_WELL_ID_CHECK_DATE" ON "default_pt" ("WELL_ID", "CHECK_DATE");
