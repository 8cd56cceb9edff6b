-- The rights of the account that runs zarnik and zarnik-check, and no
-- others: they read the badge, tenant and text tables of QVSYSTEM and the
-- tenant's cost centres and bookings, and zarnik adds booking rows and log
-- rows. Neither ever updates or deletes a row or changes a table. Listing
-- and ending the account's own sessions (information_schema.PROCESSLIST,
-- KILL) and setting session variables (wsrep_sync_wait) need no right.
--
-- Replace the two placeholders before running this as an administrator:
--   @TENANT_DATABASE@  the tenant's database (the SCHEMA value of the
--                      configuration file, without its last character)
--   @IMPORT_USER@      the account of the LOGIN value, e.g. 'zarnik'@'localhost'
-- for example
--   sed -e 's/@TENANT_DATABASE@/qvs_mandant1/g' \
--       -e "s/@IMPORT_USER@/'zarnik'@'localhost'/g" sql/grants.sql | mariadb
-- The account itself is created beforehand (CREATE USER ... IDENTIFIED BY).
-- For several tenants, run the tenant lines once per tenant database.

-- zarnik and zarnik-check: the personnel number of a badge on the booking day
GRANT SELECT ON QVSYSTEM.Qvs301Asw TO @IMPORT_USER@;
-- zarnik and zarnik-check: the schema name of the badge's tenant
GRANT SELECT ON QVSYSTEM.Qvs112Mnd TO @IMPORT_USER@;
-- zarnik: the text of a failed insert's error report
GRANT SELECT ON QVSYSTEM.Qvs102Whl TO @IMPORT_USER@;
-- zarnik: the log row of a failed insert
GRANT INSERT ON QVSYSTEM.Qvs001Log TO @IMPORT_USER@;
-- zarnik, after a lost connection: which of its log rows were committed
GRANT SELECT ON QVSYSTEM.Qvs001Log TO @IMPORT_USER@;

-- zarnik and zarnik-check: the cost centre of a workstation
GRANT SELECT ON @TENANT_DATABASE@.O1003KSTSTELLE TO @IMPORT_USER@;
-- zarnik: the booking rows
GRANT INSERT ON @TENANT_DATABASE@.QVS321BCH TO @IMPORT_USER@;
-- zarnik-check: which bookings the table holds already; zarnik, after a lost
-- connection: which of its rows were committed
GRANT SELECT ON @TENANT_DATABASE@.QVS321BCH TO @IMPORT_USER@;
