// Processing run (to be written).
