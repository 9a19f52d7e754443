<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
<context>
    <name>Banner</name>
    <message>
        <source>Аппаратные сторожевые таймеры для ПК</source>
        <translation>Hardware watchdog timers for PCs</translation>
    </message>
    <message>
        <source>Автоматический перезапуск зависших компьютеров</source>
        <translation>Automatic restart of frozen computers</translation>
    </message>
    <message>
        <source>Разработка и производство электроники</source>
        <translation>Electronics design and manufacture</translation>
    </message>
    <message>
        <source>сторожевые таймеры</source>
        <translation>watchdog timers</translation>
    </message>
</context>
<context>
    <name>DeviceExchange</name>
    <message>
        <source>Удалить статистику перезагрузок?</source>
        <translation>Delete the reset statistics?</translation>
    </message>
    <message>
        <source>Закрыть программу и отключить автоперезагрущик?.</source>
        <translation>Close the program and switch off the auto-rebooter?</translation>
    </message>
    <message>
        <source>Закрыть программу?</source>
        <translation>Close the program?</translation>
    </message>
</context>
<context>
    <name>PingMonitor</name>
    <message>
        <source>Выключен</source>
        <translation>Off</translation>
    </message>
</context>
<context>
    <name>Program</name>
    <message>
        <source>Программа уже запущена</source>
        <translation>The program is already running</translation>
    </message>
    <message>
        <source>Информация</source>
        <translation>Information</translation>
    </message>
</context>
<context>
    <name>THID</name>
    <message>
        <source>HID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Обнаружено больше одного прибора на компьютере</source>
        <translation>More than one device found on this computer</translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <source>Нет доступа к сторожевому прибору %1. Установите правило udev 70-hangguard.rules, перезагрузите правила (udevadm control --reload-rules, затем udevadm trigger) или переподключите прибор.</source>
        <translation>No access to the watchdog %1. Install the udev rule 70-hangguard.rules, reload the rules (udevadm control --reload-rules, then udevadm trigger) or plug the watchdog in again.</translation>
    </message>
    <message>
        <source>HangGuard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QFrame#cntWinXPBar { border: 1px solid rgb(126, 167, 228); }</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ханг Гард</source>
        <translation>HangGuard</translation>
    </message>
    <message>
        <source>Настройки</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Информация по настройке</source>
        <translation>Setup information</translation>
    </message>
    <message>
        <source>QWidget#pgStatisticHG { background-color: rgb(214, 223, 247); }</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Статистика сбросов</source>
        <translation>Reset statistics</translation>
    </message>
    <message>
        <source>Сохранить в файл</source>
        <translation>Save to file</translation>
    </message>
    <message>
        <source>Удалить статистику</source>
        <translation>Delete statistics</translation>
    </message>
    <message>
        <source>QWidget#pgSettings_HG { background-color: rgb(214, 223, 247); }</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Время для обратного отсчёта перед перезагрузкой</source>
        <translation>Countdown time before the reset</translation>
    </message>
    <message>
        <source>1 мин перед перезагрузкой</source>
        <translation>1 min before the reset</translation>
    </message>
    <message>
        <source>2 мин перед перезагрузкой</source>
        <translation>2 min before the reset</translation>
    </message>
    <message>
        <source>3 мин перед перезагрузкой</source>
        <translation>3 min before the reset</translation>
    </message>
    <message>
        <source>4 мин перед перезагрузкой</source>
        <translation>4 min before the reset</translation>
    </message>
    <message>
        <source>5 мин перед перезагрузкой</source>
        <translation>5 min before the reset</translation>
    </message>
    <message>
        <source>6 мин перед перезагрузкой</source>
        <translation>6 min before the reset</translation>
    </message>
    <message>
        <source>7 мин перед перезагрузкой</source>
        <translation>7 min before the reset</translation>
    </message>
    <message>
        <source>8 мин перед перезагрузкой</source>
        <translation>8 min before the reset</translation>
    </message>
    <message>
        <source>9 мин перед перезагрузкой</source>
        <translation>9 min before the reset</translation>
    </message>
    <message>
        <source>10 мин перед перезагрузкой</source>
        <translation>10 min before the reset</translation>
    </message>
    <message>
        <source>Установлен звуковой сигнал </source>
        <translation>Sound signal on </translation>
    </message>
    <message>
        <source>Прибор оповещает о текущих действиях звуковым сигналом</source>
        <translation>The device signals what it does with a sound</translation>
    </message>
    <message>
        <source>Удерживать компьютер включённым </source>
        <translation>Keep the computer switched on </translation>
    </message>
    <message>
        <source>Переводит прибор в режим наблюдения за ПК от зависания</source>
        <translation>Puts the device in the mode that watches the PC for freezes</translation>
    </message>
    <message>
        <source>QWidget#pgPing_Prog { background-color: rgb(214, 223, 247); }</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Добавить</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Проверка связи</source>
        <translation>Connection check</translation>
    </message>
    <message>
        <source>color: blue;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QWidget#pgVideoAdapter_Prog { background-color: rgb(214, 223, 247); }</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Текущее количество карт</source>
        <translation>Current number of cards</translation>
    </message>
    <message>
        <source>Последняя запись по количествам </source>
        <translation>Last record of the numbers </translation>
    </message>
    <message>
        <source>Сохранить количество карт </source>
        <translation>Save the number of cards </translation>
    </message>
    <message>
        <source>Действия при отключении видеоадаптера</source>
        <translation>When a display adapter goes</translation>
    </message>
    <message>
        <source>Задействовать HG в процесс перезагрузки ПК</source>
        <translation>Use HG in the PC reboot</translation>
    </message>
    <message>
        <source>Произвести перезагрузку ПК программно</source>
        <translation>Reboot the PC by software</translation>
    </message>
    <message>
        <source>2 минуты</source>
        <translation>2 minutes</translation>
    </message>
    <message>
        <source>3минуты</source>
        <translation>3 minutes</translation>
    </message>
    <message>
        <source>4 минуты</source>
        <translation>4 minutes</translation>
    </message>
    <message>
        <source>5 минуты</source>
        <translation>5 minutes</translation>
    </message>
    <message>
        <source>6 минуты</source>
        <translation>6 minutes</translation>
    </message>
    <message>
        <source>7 минуты</source>
        <translation>7 minutes</translation>
    </message>
    <message>
        <source>8 минуты</source>
        <translation>8 minutes</translation>
    </message>
    <message>
        <source>9 минуты</source>
        <translation>9 minutes</translation>
    </message>
    <message>
        <source>10 минуты</source>
        <translation>10 minutes</translation>
    </message>
    <message>
        <source>QWidget#pgSettings_Prog { background-color: rgb(214, 223, 247); }</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Запускать  при запуске   Windows</source>
        <translation>Start at log-on</translation>
    </message>
    <message>
        <source>Прятать  при запуске  Windows</source>
        <translation>Start hidden</translation>
    </message>
    <message>
        <source>Следить за изменением количества видеоадаптеров</source>
        <translation>Watch the number of display adapters</translation>
    </message>
    <message>
        <source>Определять количество видеоадаптеров при загрузки ПК</source>
        <translation>Count the display adapters when the PC boots</translation>
    </message>
    <message>
        <source>Посылать сообщение HG о корректном отключении при перезагрузке ПК</source>
        <translation>Tell HG of an orderly shutdown when the PC reboots</translation>
    </message>
    <message>
        <source>QFrame#JvXPContainer2 { background-color: #ffffe1; }</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>background-color: #ffffe1;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>background-color: rgb(126, 167, 228);</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Скопировать в буфер</source>
        <translation>Copy to clipboard</translation>
    </message>
    <message>
        <source>Показать/Скрыть</source>
        <translation>Show/Hide</translation>
    </message>
    <message>
        <source>Закрыть программу</source>
        <translation>Close the program</translation>
    </message>
    <message>
        <source>Найдено </source>
        <translation>Found </translation>
    </message>
    <message>
        <source>Последняя запись </source>
        <translation>Last record </translation>
    </message>
    <message>
        <source>  видеоадаптеры = </source>
        <translation>  display adapters = </translation>
    </message>
    <message>
        <source>Список перезапусков</source>
        <translation>Restart list</translation>
    </message>
    <message>
        <source>Список приборов</source>
        <translation>Device list</translation>
    </message>
    <message>
        <source>Видеоадаптеры</source>
        <translation>Display adapters</translation>
    </message>
    <message>
        <source>Информация по обновлениям программы</source>
        <translation>Program update information</translation>
    </message>
    <message>
        <source>Первый запуск</source>
        <translation>First start</translation>
    </message>
    <message>
        <source>Пояснения названийд установок</source>
        <translation>Explanation of the settings</translation>
    </message>
    <message>
        <source>Возможности</source>
        <translation>Features</translation>
    </message>
    <message>
        <source>Версия программы </source>
        <translation>Program version </translation>
    </message>
    <message>
        <source>отсутствует</source>
        <translation>none</translation>
    </message>
    <message>
        <source>Ханг Гард версия </source>
        <translation>HangGuard version </translation>
    </message>
</context>
<context>
    <name>TTool</name>
    <message>
        <source>Замечено  отключение видеоадаптеров</source>
        <translation>Display adapters lost</translation>
    </message>
    <message>
        <source>Задействован HG в процесс перезагрузки ПК</source>
        <translation>HG takes part in the PC reboot</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Программная перезагрузка через </source>
        <translation>Software reboot in </translation>
    </message>
</context>
</TS>
