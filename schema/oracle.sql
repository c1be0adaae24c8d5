-- Card table of the project "default" on Oracle. Table and column names are
-- quoted exactly as the service sends them (the table name is lower case).
-- Oracle stores the empty text as NULL, so the text columns carry no NOT
-- NULL constraint: a card without displacement or load series would
-- otherwise be refused.
CREATE TABLE "default_pt" (
  "DYNA_ID" VARCHAR2(22) NOT NULL PRIMARY KEY,
  "WELL_ID" VARCHAR2(10),
  "WELL_NAME" VARCHAR2(10),
  "NODE_ID" VARCHAR2(24),
  "ENTRYID" NUMBER(11),
  "DEVICEID" NUMBER(11),
  "FREQUENCY" NUMBER(8,2) NOT NULL,
  "STROKE" NUMBER(8,2) NOT NULL,
  "DYNA_POINTS" NUMBER(4),
  "CHECK_DATE" TIMESTAMP,
  "DYNA_CREATE_TIME" TIMESTAMP,
  "DISPLACEMENT" CLOB,
  "DISP_LOAD" CLOB,
  "DISP_CURRENT" CLOB,
  "ACTIVE_POWER" CLOB,
  "REACTIVE_POWER" CLOB,
  "POWER_FACTOR" CLOB,
  "SUSP_MAX_LOAD" NUMBER(8,2),
  "SUSP_MIN_LOAD" NUMBER(8,2),
  "UPGOING_MAX_CURRENT" NUMBER(8,2),
  "DOWNGOING_MAX_CURRENT" NUMBER(8,2),
  "BALANCE" NUMBER(8,2),
  "LLPL" NUMBER(8,2),
  "CYL" NUMBER(8,2),
  "CYLV" NUMBER(8,2),
  "ZDJG" VARCHAR2(200)
);
CREATE INDEX "default_pt_CHECK_DATE" ON "default_pt" ("CHECK_DATE");
-- The usual list: the cards of one well in a time range, newest first.
CREATE INDEX "default_pt_WELL_ID_CHECK_DATE" ON "default_pt" ("WELL_ID", "CHECK_DATE");
