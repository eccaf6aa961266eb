// Settings window logic (to be written).
