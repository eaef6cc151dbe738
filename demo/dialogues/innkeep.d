// The innkeeper of the Sleeping Dragon. Texts already in the talk table are reused; the new
// ones are added to it.
BEGIN ~INNKEEP~

IF ~True()~ THEN BEGIN greeting
  SAY ~Welcome to the Sleeping Dragon. A room is five gold a night.~ [INNK01]
  IF ~~ THEN REPLY ~What do you serve?~ GOTO menu
  IF ~Global("demo_alarm","GLOBAL",1)~ THEN REPLY ~What news of the road?~ GOTO news
  IF ~~ THEN REPLY ~Nothing, thank you.~ EXIT
END

IF ~~ THEN BEGIN menu
  SAY ~We have ale, wine and a hot stew.~
  IF ~~ THEN REPLY ~A stew, then.~ DO ~SetGlobal("demo_fed","GLOBAL",1)~ EXIT
END

IF ~~ THEN BEGIN news
  SAY ~The north road is not safe since the bandits came.~
  IF ~~ THEN EXIT
END
