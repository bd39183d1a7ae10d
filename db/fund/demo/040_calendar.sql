-- Demo calendar 2008-2030: weekends and the fixed public holidays, and a few days of the
-- demo institutions that differ from it.

SET TERM ^ ;

EXECUTE BLOCK AS
  DECLARE d DATE = '2008-01-01';
  DECLARE n INTEGER = 0;
  DECLARE m INTEGER;
  DECLARE dd INTEGER;
  DECLARE nm VARCHAR(40);
BEGIN
  WHILE (d <= '2030-12-31') DO
  BEGIN
    m = EXTRACT(MONTH FROM d);
    dd = EXTRACT(DAY FROM d);
    nm = NULL;
    IF (m = 1 AND dd <= 8) THEN nm = 'Новогодние каникулы';
    ELSE IF (m = 2 AND dd = 23) THEN nm = 'День защитника Отечества';
    ELSE IF (m = 3 AND dd = 8) THEN nm = 'Международный женский день';
    ELSE IF (m = 5 AND dd = 1) THEN nm = 'Праздник Весны и Труда';
    ELSE IF (m = 5 AND dd = 9) THEN nm = 'День Победы';
    ELSE IF (m = 6 AND dd = 12) THEN nm = 'День России';
    ELSE IF (m = 11 AND dd = 4) THEN nm = 'День народного единства';
    ELSE IF (EXTRACT(WEEKDAY FROM d) IN (0, 6)) THEN nm = 'Выходной';
    IF (nm IS NOT NULL) THEN
    BEGIN
      n = n + 1;
      INSERT INTO HOLIDAY (ID, HOLIDAY, HOLINAME, HOLIWORK) VALUES (:n, :d, :nm, 0);
    END
    d = d + 1;
  END
END^

SET TERM ; ^

-- Institution 1 works the Saturday 04.03.2017; institution 2 closes on Tuesday 07.03.2017.
INSERT INTO HOLIDAY_EXCEPT (ID, LPU_CODE, EXCEPT_DAY, DAY_TYPE) VALUES (1, 1, '2017-03-04', 1);
INSERT INTO HOLIDAY_EXCEPT (ID, LPU_CODE, EXCEPT_DAY, DAY_TYPE) VALUES (2, 2, '2017-03-07', 2);
INSERT INTO HOLIDAY_EXCEPT (ID, LPU_CODE, EXCEPT_DAY, DAY_TYPE) VALUES (3, 25, '2017-05-06', 1);
