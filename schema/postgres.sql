-- Card table of the project "default" on PostgreSQL. The table name is
-- quoted (the service sends it quoted, letter case kept); the columns are
-- not, so they fold to lower case like the unquoted column names of the
-- service's conditions and column lists.
-- Date-times are timestamptz: the service binds them with their offset and
-- reads them back as the same instant in the process's local zone.
CREATE TABLE "default_pt" (
  DYNA_ID varchar(22) NOT NULL PRIMARY KEY,
  WELL_ID varchar(10),
  WELL_NAME varchar(10),
  NODE_ID varchar(24),
  ENTRYID double precision,
  DEVICEID double precision,
  FREQUENCY double precision NOT NULL,
  STROKE double precision NOT NULL,
  DYNA_POINTS double precision,
  CHECK_DATE timestamptz,
  DYNA_CREATE_TIME timestamptz,
  DISPLACEMENT text NOT NULL,
  DISP_LOAD text NOT NULL,
  DISP_CURRENT text,
  ACTIVE_POWER text,
  REACTIVE_POWER text,
  POWER_FACTOR text,
  SUSP_MAX_LOAD double precision,
  SUSP_MIN_LOAD double precision,
  UPGOING_MAX_CURRENT double precision,
  DOWNGOING_MAX_CURRENT double precision,
  BALANCE double precision,
  LLPL double precision,
  CYL double precision,
  CYLV double precision,
  ZDJG varchar(200)
);
CREATE INDEX "default_pt_check_date" ON "default_pt" (CHECK_DATE);
-- The usual list: the cards of one well in a time range, newest first.
CREATE INDEX "default_pt_well_id_check_date" ON "default_pt" (WELL_ID, CHECK_DATE);
