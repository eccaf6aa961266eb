// sys.ini access (to be written).
