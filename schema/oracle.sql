-- Card table of the project "default" on Oracle. Table and column names are
-- quoted exactly as the service sends them (the table name is lower case).
-- Oracle stores the empty text as NULL, so the text columns carry no NOT
-- NULL constraint: a card without displacement or load series would
-- otherwise be refused.
-- Lengths count characters (CHAR semantics), as in the SQLite and PostgreSQL
-- tables: a well name of ten Chinese characters fits. Numbers are
-- BINARY_DOUBLE, the 64-bit float that the other tables hold, so that any
-- value the service sends (a point count of 10000, a fraction in an
-- identifier column) is stored as sent.
CREATE TABLE "default_pt" (
  "DYNA_ID" VARCHAR2(22 CHAR) NOT NULL PRIMARY KEY,
  "WELL_ID" VARCHAR2(10 CHAR),
  "WELL_NAME" VARCHAR2(10 CHAR),
  "NODE_ID" VARCHAR2(24 CHAR),
  "ENTRYID" BINARY_DOUBLE,
  "DEVICEID" BINARY_DOUBLE,
  "FREQUENCY" BINARY_DOUBLE NOT NULL,
  "STROKE" BINARY_DOUBLE NOT NULL,
  "DYNA_POINTS" BINARY_DOUBLE,
  "CHECK_DATE" TIMESTAMP,
  "DYNA_CREATE_TIME" TIMESTAMP,
  "DISPLACEMENT" CLOB,
  "DISP_LOAD" CLOB,
  "DISP_CURRENT" CLOB,
  "ACTIVE_POWER" CLOB,
  "REACTIVE_POWER" CLOB,
  "POWER_FACTOR" CLOB,
  "SUSP_MAX_LOAD" BINARY_DOUBLE,
  "SUSP_MIN_LOAD" BINARY_DOUBLE,
  "UPGOING_MAX_CURRENT" BINARY_DOUBLE,
  "DOWNGOING_MAX_CURRENT" BINARY_DOUBLE,
  "BALANCE" BINARY_DOUBLE,
  "LLPL" BINARY_DOUBLE,
  "CYL" BINARY_DOUBLE,
  "CYLV" BINARY_DOUBLE,
  "ZDJG" VARCHAR2(200 CHAR)
);
CREATE INDEX "default_pt_CHECK_DATE" ON "default_pt" ("CHECK_DATE");
-- The usual list: the cards of one well in a time range, newest first.
CREATE INDEX "default_pt_WELL_ID_CHECK_DATE" ON "default_pt" ("WELL_ID", "CHECK_DATE");
