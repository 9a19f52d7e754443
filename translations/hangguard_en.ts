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
    <message>
        <source>Подтверждение</source>
        <translation>Confirm</translation>
    </message>
</context>
<context>
    <name>Help</name>
    <message>
        <source>Сторожевой прибор HangGuard перезагружает компьютер, когда программа перестаёт подавать ему сигнал: так зависший компьютер возвращается к работе без человека.

Как начать:
1. Подключите прибор к порту USB. Значок программы у часов станет зелёным, в окне появится панель «Ханг Гард».
2. Если значок остался красным, установите правило udev 70-hangguard.rules и переподключите прибор.
3. Откройте «Ханг Гард» → «Настройки» и выберите время, через которое прибор перезагрузит компьютер без сигнала.
4. В «Настройки» программы отметьте «Запускать при входе в систему», чтобы сигнал подавался после каждой перезагрузки.

Пока программа работает, она подаёт сигнал каждые полсекунды. Закрытие программы через «Закрыть программу» сообщает прибору, что сигнала больше не будет, и он не перезагружает компьютер.</source>
        <translation>The HangGuard watchdog restarts the computer when the program stops signalling to it: a hung computer gets back to work without anyone at hand.

How to start:
1. Plug the watchdog into a USB port. The program's icon by the clock turns green, and the window shows the "Hang Guard" bar.
2. If the icon stays red, install the udev rule 70-hangguard.rules and plug the watchdog in again.
3. Open "Hang Guard" → "Settings" and choose how long the watchdog waits without a signal before it restarts the computer.
4. In the program's "Settings" tick "Start at log-on", so that the signal goes on after every restart.

While the program runs it signals every half second. Ending it with "Close the program" tells the watchdog that no more signals will come, and it does not restart the computer.</translation>
    </message>
    <message>
        <source>Настройки прибора:
• Время для обратного отсчёта перед перезагрузкой — сколько прибор ждёт сигнала, прежде чем перезагрузить компьютер.
• Установлен звуковой сигнал — прибор сообщает о своих действиях звуком.
• Удерживать компьютер включённым — прибор не перезагружает компьютер, даже если сигнал пропал.

Настройки программы:
• Запускать при входе в систему — программа запускается, когда вы входите в систему.
• Прятать при входе в систему — программа запускается без окна, только со значком.
• Следить за изменением количества видеоадаптеров — при пропаже видеоадаптера программа начинает обратный отсчёт до перезагрузки.
• Определять количество видеоадаптеров при загрузки ПК — число, с которым сравнивать, берётся при каждом запуске.
• Посылать сообщение HG о корректном отключении при перезагрузке ПК — при выключении и перезагрузке компьютера прибор узнаёт, что сигнал пропадёт не из-за зависания.
• Показывать уведомления рабочего стола — сообщения о приборе, новых перезапусках, обратном отсчёте и службе hangguardd.</source>
        <translation>Watchdog settings:
• Countdown time before the reset — how long the watchdog waits for a signal before it restarts the computer.
• Sound signal on — the watchdog tells of what it does by sound.
• Keep the computer switched on — the watchdog does not restart the computer even when the signal stops.

Program settings:
• Start at log-on — the program starts when you log on.
• Start hidden — the program starts without its window, with its icon only.
• Watch the number of display adapters — when a display adapter goes missing, the program counts down to a restart.
• Count the display adapters when the PC boots — the number to compare with is taken at every start.
• Tell HG of an orderly shutdown when the PC reboots — on shutdown and restart the watchdog learns that the signal stops for no hang.
• Show desktop notifications — notices of the watchdog, new restarts, the countdown and the hangguardd service.</translation>
    </message>
    <message>
        <source>Что умеет программа:
• Подаёт сигнал сторожевому прибору, пока компьютер работает.
• Показывает список перезапусков, сделанных прибором, и сохраняет его в файл.
• Следит за видеоадаптерами и перезагружает компьютер, если один из них пропал.
• Проверяет связь с узлами сети (ping).
• Сообщает уведомлениями рабочего стола, когда прибор пропал или нашёлся, когда в списке появился новый перезапуск, когда начался и закончился обратный отсчёт, когда сигнал подаёт служба hangguardd.
• Работает рядом со службой hangguardd: пока служба подаёт сигнал, программа только показывает.</source>
        <translation>What the program does:
• Signals the watchdog while the computer works.
• Shows the list of restarts the watchdog made, and saves it to a file.
• Watches the display adapters and restarts the computer when one goes missing.
• Checks the connection to network hosts (ping).
• Tells by desktop notifications when the watchdog is lost or found again, when a new restart appears in the list, when the countdown starts and stops, and when the hangguardd service feeds the watchdog.
• Works beside the hangguardd service: while the service signals the watchdog, the program only shows.</translation>
    </message>
</context>
<context>
    <name>Notices</name>
    <message>
        <source>Сторожевой прибор потерян</source>
        <translation>Watchdog lost</translation>
    </message>
    <message>
        <source>Программа больше не видит сторожевой прибор и не подаёт ему сигнал. Проверьте его подключение к порту USB.</source>
        <translation>The program no longer sees the watchdog and does not signal to it. Check its USB connection.</translation>
    </message>
    <message>
        <source>Сторожевой прибор снова найден</source>
        <translation>Watchdog found again</translation>
    </message>
    <message>
        <source>Программа снова подаёт сигнал сторожевому прибору.</source>
        <translation>The program signals to the watchdog again.</translation>
    </message>
    <message>
        <source>Прибор перезагрузил компьютер</source>
        <translation>The watchdog restarted the computer</translation>
    </message>
    <message>
        <source>В списке перезапусков новая запись: %1</source>
        <translation>A new entry in the restart list: %1</translation>
    </message>
    <message>
        <source>Начат обратный отсчёт до перезагрузки</source>
        <translation>Countdown to a restart started</translation>
    </message>
    <message>
        <source>Замечено отключение видеоадаптеров. Когда отсчёт закончится, компьютер будет перезагружен.</source>
        <translation>Display adapters were lost. When the countdown ends, the computer will be restarted.</translation>
    </message>
    <message>
        <source>Обратный отсчёт остановлен</source>
        <translation>Countdown stopped</translation>
    </message>
    <message>
        <source>Перезагрузки по этому отсчёту не будет.</source>
        <translation>This countdown will not restart the computer.</translation>
    </message>
    <message>
        <source>Сигнал подаёт служба hangguardd</source>
        <translation>The hangguardd service signals the watchdog</translation>
    </message>
    <message>
        <source>Служба взяла сторожевой прибор; программа только показывает его.</source>
        <translation>The service took the watchdog over; the program only shows it.</translation>
    </message>
    <message>
        <source>Служба hangguardd отпустила прибор</source>
        <translation>The hangguardd service let the watchdog go</translation>
    </message>
    <message>
        <source>Сторожевой прибор не подключён</source>
        <translation>No watchdog connected</translation>
    </message>
    <message>
        <source>Сторожевой прибор подключён, сигнал подаётся</source>
        <translation>Watchdog connected and signalled</translation>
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
        <source>Показывать уведомления рабочего стола</source>
        <translation>Show desktop notifications</translation>
    </message>
    <message>
        <source>Адрес или имя узла для проверки связи</source>
        <translation>Address or host name to check</translation>
    </message>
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
        <source>Запускать при входе в систему</source>
        <translation>Start at log-on</translation>
    </message>
    <message>
        <source>Прятать при входе в систему</source>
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
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Программная перезагрузка через </source>
        <translation>Software reboot in </translation>
    </message>
</context>
</TS>
