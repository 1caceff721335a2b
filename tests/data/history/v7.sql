-- A history file as version 7 of the schema wrote it, with a row of every table.
-- Frozen: later versions add their own file and migrate this one.
PRAGMA foreign_keys=OFF;
BEGIN TRANSACTION;
CREATE TABLE meta(key TEXT PRIMARY KEY, value) WITHOUT ROWID;
INSERT INTO meta VALUES('rolled_until','19676');
INSERT INTO meta VALUES('settings_imported','1700000000');
CREATE TABLE seo(
    t INTEGER NOT NULL,
    site TEXT NOT NULL,
    engine TEXT NOT NULL,
    kind INTEGER NOT NULL,      -- 0 inclusion, 1 backlinks
    ok INTEGER NOT NULL,        -- 0: the count was not obtained
    value INTEGER,              -- the count as a number, NULL when there is none
    shown TEXT,                 -- the count as shown, NULL when not obtained
    source TEXT NOT NULL);
INSERT INTO seo VALUES(1700000000,'example.com','baidu',0,1,1230000,'1,230,000','monitor');
INSERT INTO seo VALUES(1700003600,'example.com','baidu',0,0,NULL,NULL,'monitor');
INSERT INTO seo VALUES(1700003600,'例子.cn','google',1,1,310,'310','window');
CREATE TABLE seo_daily(
    site TEXT NOT NULL,
    kind INTEGER NOT NULL,
    day INTEGER NOT NULL,
    engine TEXT NOT NULL,
    n INTEGER NOT NULL,         -- observations
    failures INTEGER NOT NULL,
    samples INTEGER NOT NULL,   -- observations with a number
    vmin INTEGER, vmax INTEGER, vsum REAL NOT NULL,
    PRIMARY KEY(site, kind, day, engine)) WITHOUT ROWID;
INSERT INTO seo_daily VALUES('example.com',0,19675,'baidu',3,1,2,1200000,1230000,2430000.0);
CREATE TABLE ping(
    t INTEGER NOT NULL,
    host TEXT NOT NULL,
    address TEXT,
    ok INTEGER NOT NULL,        -- 0: the run did not finish (name not resolved, ...)
    sent INTEGER NOT NULL,
    received INTEGER NOT NULL,
    rtt_min INTEGER, rtt_avg INTEGER, rtt_max INTEGER,  -- ms, NULL without replies
    source TEXT NOT NULL);
INSERT INTO ping VALUES(1700000100,'127.0.0.1','127.0.0.1',1,4,4,0,1,2,'server-monitor');
CREATE TABLE ping_daily(
    host TEXT NOT NULL,
    day INTEGER NOT NULL,
    runs INTEGER NOT NULL,
    failures INTEGER NOT NULL,
    sent INTEGER NOT NULL,
    received INTEGER NOT NULL,
    samples INTEGER NOT NULL,   -- runs with a round trip
    rtt_min INTEGER, rtt_max INTEGER, rtt_sum REAL NOT NULL,
    PRIMARY KEY(host, day)) WITHOUT ROWID;
INSERT INTO ping_daily VALUES('127.0.0.1',19675,2,0,8,7,2,0,5,4.0);
CREATE TABLE stats(
    t INTEGER NOT NULL,
    ok INTEGER NOT NULL,
    ip INTEGER, pv INTEGER,     -- as numbers, NULL when there is none
    ip_shown TEXT, pv_shown TEXT,
    source TEXT NOT NULL);
INSERT INTO stats VALUES(1700000200,1,120,450,'120','450','stats');
CREATE TABLE stats_daily(
    day INTEGER PRIMARY KEY,
    n INTEGER NOT NULL,
    failures INTEGER NOT NULL,
    samples INTEGER NOT NULL,
    ip_min INTEGER, ip_max INTEGER, ip_sum REAL NOT NULL,
    pv_min INTEGER, pv_max INTEGER, pv_sum REAL NOT NULL);
INSERT INTO stats_daily VALUES(19675,1,0,1,120,120,120.0,450,450,450.0);
CREATE INDEX seo_chart ON seo(site, kind, t);
CREATE INDEX seo_time ON seo(t);
CREATE INDEX ping_chart ON ping(host, t);
CREATE INDEX ping_time ON ping(t);
CREATE INDEX stats_time ON stats(t);
CREATE TABLE health(
    t INTEGER NOT NULL,
    site TEXT NOT NULL,
    check_kind TEXT NOT NULL,
    level INTEGER NOT NULL,
    state TEXT NOT NULL,
    status INTEGER,
    first_byte_ms INTEGER, total_ms INTEGER,
    days_left INTEGER,
    detail TEXT,
    source TEXT NOT NULL);
INSERT INTO health VALUES(1700000000,'example.com','cert',2,'expiring',NULL,NULL,NULL,12,'CN=Example CA','watch');
CREATE INDEX health_chart ON health(site, check_kind, t);
CREATE INDEX health_time ON health(t);
CREATE TABLE health_daily(
    site TEXT NOT NULL,
    check_kind TEXT NOT NULL,
    day INTEGER NOT NULL,
    checks INTEGER NOT NULL,
    ok INTEGER NOT NULL, warnings INTEGER NOT NULL, failures INTEGER NOT NULL,
    samples INTEGER NOT NULL,
    ms_min INTEGER, ms_max INTEGER, ms_sum REAL NOT NULL,
    days_left_min INTEGER,
    PRIMARY KEY(site, check_kind, day)) WITHOUT ROWID;
INSERT INTO health_daily VALUES('example.com','cert',19675,1,0,1,0,0,NULL,NULL,0.0,12);
CREATE TABLE webmaster(
    t INTEGER NOT NULL,
    site TEXT NOT NULL,
    service TEXT NOT NULL,
    metric TEXT NOT NULL,
    day INTEGER NOT NULL,
    ok INTEGER NOT NULL,
    value REAL,
    reason TEXT,
    source TEXT NOT NULL);
INSERT INTO webmaster VALUES(1700000000,'example.com','bing','indexed_pages',19674,1,1200.0,NULL,'cli');
CREATE INDEX webmaster_chart ON webmaster(site, service, metric, day);
CREATE INDEX webmaster_time ON webmaster(t);
CREATE TABLE webmaster_daily(
    site TEXT NOT NULL,
    service TEXT NOT NULL,
    metric TEXT NOT NULL,
    day INTEGER NOT NULL,
    value REAL NOT NULL,
    t INTEGER NOT NULL,
    PRIMARY KEY(site, service, metric, day)) WITHOUT ROWID;
INSERT INTO webmaster_daily VALUES('example.com','bing','indexed_pages',19674,1200.0,1700000000);
COMMIT;
CREATE TABLE alerts(
    id INTEGER PRIMARY KEY,
    t INTEGER NOT NULL,
    event TEXT NOT NULL,
    subject TEXT NOT NULL,
    title TEXT NOT NULL,
    body TEXT NOT NULL,
    channel TEXT NOT NULL,
    state TEXT NOT NULL,
    attempts INTEGER NOT NULL,
    next_t INTEGER NOT NULL,
    done_t INTEGER,
    error TEXT);
INSERT INTO alerts VALUES(1,1700000000,'site_down','example.com','[example.com] 网站访问','☆ 网站无法正常访问；','ALERT_1 (webhook)','sent',2,1700000060,1700000060,NULL);
CREATE INDEX alerts_due ON alerts(state, next_t);
CREATE TABLE sitefigure(
    t INTEGER NOT NULL,
    site TEXT NOT NULL,
    service TEXT NOT NULL,
    metric TEXT NOT NULL,
    day INTEGER NOT NULL,
    ok INTEGER NOT NULL,
    value REAL,
    reason TEXT,
    source TEXT NOT NULL);
INSERT INTO sitefigure VALUES(1700000000,'example.com','tranco','rank',19674,1,4321.0,NULL,'cli');
INSERT INTO sitefigure VALUES(1700000000,'example.com','crux','phone',19674,1,NULL,'数据不足','cli');
CREATE INDEX sitefigure_chart ON sitefigure(site, service, metric, day);
CREATE INDEX sitefigure_time ON sitefigure(t);
CREATE TABLE sitefigure_daily(
    site TEXT NOT NULL,
    service TEXT NOT NULL,
    metric TEXT NOT NULL,
    day INTEGER NOT NULL,
    value REAL NOT NULL,
    t INTEGER NOT NULL,
    PRIMARY KEY(site, service, metric, day)) WITHOUT ROWID;
INSERT INTO sitefigure_daily VALUES('example.com','tranco','rank',19674,4321.0,1700000000);
PRAGMA user_version=7;
