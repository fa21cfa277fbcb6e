-- A small recordings index for trying Tolmarin out.
CREATE DATABASE IF NOT EXISTS morkhal DEFAULT CHARACTER SET utf8mb4;
USE morkhal;

CREATE TABLE index_cam01_2024 (
    id INT NOT NULL PRIMARY KEY,
    camera INT NOT NULL,
    begin_time DATETIME NOT NULL,
    end_time DATETIME NOT NULL,
    path VARCHAR(255) NOT NULL,
    size BIGINT NOT NULL,
    flags INT NOT NULL DEFAULT 0,
    note VARCHAR(64) NULL
);
CREATE TABLE index_cam02_2024 LIKE index_cam01_2024;

INSERT INTO index_cam01_2024
SELECT seq, 1, '2024-01-01' + INTERVAL seq * 300 SECOND, '2024-01-01' + INTERVAL seq * 300 + 299 SECOND,
       CONCAT('D:\\Archive\\cam01\\2024\\', LPAD(seq, 8, '0'), '.rec'), 1048576 + seq * 7919 % 4194304,
       seq % 4, IF(seq % 10 = 0, 'движение в кадре', NULL)
FROM seq_1_to_4000;

INSERT INTO index_cam02_2024
SELECT seq, 2, '2024-03-01' + INTERVAL seq * 600 SECOND, '2024-03-01' + INTERVAL seq * 600 + 599 SECOND,
       CONCAT('D:\\Archive\\cam02\\2024\\', LPAD(seq, 8, '0'), '.rec'), 2097152 + seq * 104729 % 8388608,
       seq % 2, IF(seq % 25 = 0, 'тревога', NULL)
FROM seq_1_to_2500;

CREATE TABLE cameras (id INT NOT NULL PRIMARY KEY, name VARCHAR(40) NOT NULL);
INSERT INTO cameras VALUES (1, 'Вход'), (2, 'Склад');
