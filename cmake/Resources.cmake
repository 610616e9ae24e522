# Program resources: named files compiled into an executable, looked up by name at run time.
# Filled in by the resources subsystem.
